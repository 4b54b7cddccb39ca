Indexing 45 entries for full-text search...
Full-text index written: .*/cache/dic/fulltext-[0-9a-f]{16}-[0-9a-f]{16}\.db
< 2項目 >
dic: full-text search: nothing to search for in the full-text query
