^(.*\n)*\(n\) \(uk\) \(abbr\) shochu highball; cocktail of sh(ō|\[A2A1\])ch(ū|\[A2A2\]) with tonic water\n
