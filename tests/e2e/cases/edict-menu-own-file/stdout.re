^(?!.*EDRDG)(?!.*Licen)EDICT 和英辞典 \(\d 項目\)\n\nA Japanese-English dictionary, written into this book by dicbook from a\nfile in the EDICT form[.:]\n(  My words, 2027\n)?\nSearch: 
