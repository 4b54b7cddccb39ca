\A\t400 項目\n<< たくさんあります >>\nご【語0】\n\(n\) common entry 0\n
