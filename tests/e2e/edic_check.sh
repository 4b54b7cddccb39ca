# EDIC images against an independent packer and unpacker (edic_tool.py):
# each side's output must unpack byte-exact with the other, and dicbook's
# streams must be no larger than the greedy packer's.
tool="$SRC/tests/e2e/edic_tool.py"
python3 "$tool" sample plain.img
# The plain image padded to whole sectors, as both unpackers give it back.
python3 -c 'import sys; d=open("plain.img","rb").read(); open("padded.img","wb").write(d + bytes(-len(d) % 2048))'
python3 "$tool" pack plain.img theirs.edic
dicbook unpack theirs.edic ours.img
cmp padded.img ours.img && echo "independent image unpacks byte-exact"
dicbook pack plain.img ours.edic
python3 "$tool" unpack ours.edic theirs.img
cmp padded.img theirs.img && echo "dicbook image unpacks byte-exact elsewhere"
tables=$(( ( $(stat -c %s padded.img) / 2048 + 255 ) / 256 ))
ours=$(( $(stat -c %s ours.edic) - 4 - 1024 * tables ))
greedy=$(python3 "$tool" size plain.img)
[ "$ours" -le "$greedy" ] && echo "no larger than greedy"
