#!/usr/bin/env python3
"""Order of entries in the EDICT book (run by hand, not a test).

    python3 bench/order_bench.py BUILD [--book BOOK] [--queries FILE] [-v]

Searches each query of bench/order_queries.tsv (English words, kana readings,
kanji headwords, each with the entries a dictionary user expects first) in
the book (default BUILD/edict.book) with `dic -t -e`, which lists the
headings of every hit in the book's order, and counts the queries whose
expected entry comes first and within the first three, and the mean
reciprocal rank (1 / the place, 0 when not found). --queries
bench/english_queries.tsv measures English words and "to X" phrases as a
learner types them, bench/inflected_queries.tsv inflected Japanese forms
(run it with DICMECAB=off too, for the ending table alone), and
bench/romaji_queries.tsv words typed in romaji. -v lists each query
with the place where its entry came (0: not among the hits) and the first
three headings.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def read_queries(path):
    queries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            query, expected = line.split("\t")
            queries.append((query, expected.split("|")))
    return queries


def headings(dic, book, query):
    """The headings of the hits of one query, in the order dic lists them."""
    env = dict(os.environ, DICCHARSET="UTF-8", LANG="C.UTF-8")
    env.pop("DICOPT", None)
    out = subprocess.run([dic, "-t", "-e", "-c", "200", "-f", book, query], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True).stdout
    result = []
    for line in out.decode("utf-8", "replace").splitlines():
        number, sep, heading = line.partition(") ")
        if sep and number.strip().isdigit():
            result.append(heading.strip())
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--book")
    ap.add_argument("--queries", default=os.path.join(HERE, "order_queries.tsv"))
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    dic = os.path.join(args.build, "dic")
    book = args.book or os.path.join(args.build, "edict.book")
    queries = read_queries(args.queries)
    first = three = 0
    reciprocal = 0.0
    for query, expected in queries:
        found = headings(dic, book, query)
        place = next((i + 1 for i, h in enumerate(found) if h in expected), 0)
        first += place == 1
        three += 1 <= place <= 3
        reciprocal += 1 / place if place else 0
        if args.verbose:
            print(f"{place:4} {query}\t{' / '.join(found[:3])}")
    n = len(queries)
    print(f"{n} queries: first {first} ({100 * first / n:.0f}%), "
          f"within three {three} ({100 * three / n:.0f}%), "
          f"mean reciprocal rank {reciprocal / n:.3f}")


if __name__ == "__main__":
    sys.exit(main())
