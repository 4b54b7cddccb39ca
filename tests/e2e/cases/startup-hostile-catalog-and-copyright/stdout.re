^ 1:辞書〓\?Ｕ〓\?〓\?\n赤\?\[31m字\r?\n\?\]0;pwned\|〓2J\|\?c\r?\nHit Return Key >\r {17}\r$
