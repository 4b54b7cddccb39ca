\Aご【語0】\n\(n\) common entry 0\n
