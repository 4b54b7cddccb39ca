\A(\{"dictionary":1,[^\n]*"heading":"[^\n]*\}\n){300}\{"dictionary":1,"title":"[^"\n]*","keyword":"\?common","hits":300,"total":400\}\n\Z
