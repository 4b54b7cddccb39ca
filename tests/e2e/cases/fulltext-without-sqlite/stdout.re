^(>\n)*\n?いぬ【犬】\n\(n\) dog; hound\n  例: 犬を飼う to keep a dog\n  例: 子犬 \(こいぬ\) puppy\n→ ねこ【猫】①\n(>\n)?$
