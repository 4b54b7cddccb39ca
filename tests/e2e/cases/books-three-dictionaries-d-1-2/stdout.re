^ 1:EDICT Japanese-English\nとう(きょう|けい)【東京】\n.*\(n\) Tokyo\n.* 2:ENAMDICT Japanese names\n.*とうきょう【東京】\n\(place name, surname\) Tokyo\n.*とうけい【東京】\n\(place name\) Luoyang, China\n$
