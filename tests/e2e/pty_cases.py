"""Terminal cases: the programs in a real pseudo-terminal."""
CASES = []
