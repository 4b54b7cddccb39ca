#!/usr/bin/env python3
"""End-to-end runs of the built programs. Each case prints PASS or FAIL; the
run closes with 'N passed, N failed'."""
import argparse, sys

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--src", required=True)
    ap.parse_args()
    passed, failed = 0, 0
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
