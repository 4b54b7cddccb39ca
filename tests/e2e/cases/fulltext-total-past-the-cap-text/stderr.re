Indexing 400 entries for full-text search...
Full-text index written: .*/cache/dic/fulltext-[0-9a-f]{16}-[0-9a-f]{16}\.db
\t400 項目
<< たくさんあります >>
