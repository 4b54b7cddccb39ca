^deps.sh: these Debian packages are missing and there is no apt-get to install them: cmake ninja-build g\+\+ (?!.*freepwing).*libgtest-dev python3 edict mecab-ipadic enamdict kanjidic\n$
