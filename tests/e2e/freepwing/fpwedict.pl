# FreePWING parser for EDICT-style lines: one entry a line, found by its
# written form, its reading and each English word of its glosses.
# fpwmake runs it as "perl fpwedict.pl -workdir work edict.txt".
#
# edict.txt is UTF-8 (FreePWING takes EUC-JP, so every line is converted):
#   WORD [READING] /gloss/gloss/...
#   READING /gloss/...
# The entry's heading is "WORD [READING]", its body the glosses, one a line.
# A line beginning with "#" is a comment.
use strict;
use Encode;
use FreePWING::FPWUtils::FPWParser;

my ($fpwtext, $fpwheading, $fpwword2, $fpwkeyword);
initialize_fpwparser('text'    => \$fpwtext,
                     'heading' => \$fpwheading,
                     'word2'   => \$fpwword2,
                     'keyword' => \$fpwkeyword);

sub check { $_[0] || die "$0: " . $_[1]->error_message() . "\n"; }

while (defined(my $line = <>)) {
    $line =~ s/\r?\n$//;
    next if $line =~ /^#/ || $line eq '';
    $line =~ m{^(\S+)(?:\s+\[([^\]]+)\])?\s+/(.*)/\s*$}
        || die "$0: not an EDICT line: $.\n";
    my ($word, $reading, $glosses) = ($1, $2, $3);
    my @glosses = split(m{/}, $glosses);
    my $heading = defined $reading ? "$word [$reading]" : $word;

    # The search words: the written form, the reading, the English words.
    my %seen;
    my @words = grep { !$seen{$_}++ } ($word, defined $reading ? ($reading) : ());
    foreach my $gloss (@glosses) {
        (my $plain = $gloss) =~ s/\([^)]*\)//g;
        foreach my $english ($plain =~ /([A-Za-z]+)/g) {
            push(@words, lc $english) unless $seen{lc $english}++;
        }
    }

    my $euc_heading = Encode::encode('euc-jp', Encode::decode('utf8', $heading), Encode::FB_CROAK);
    check($fpwtext->new_entry(), $fpwtext);
    check($fpwheading->new_entry(), $fpwheading);
    check($fpwheading->add_text($euc_heading), $fpwheading);
    check($fpwtext->add_keyword_start() && $fpwtext->add_text($euc_heading)
          && $fpwtext->add_keyword_end() && $fpwtext->add_newline(), $fpwtext);
    foreach my $gloss (@glosses) {
        my $euc = Encode::encode('euc-jp', Encode::decode('utf8', $gloss), Encode::FB_CROAK);
        check($fpwtext->add_text($euc) && $fpwtext->add_newline(), $fpwtext);
    }
    my $heading_position = $fpwheading->entry_position();
    my $text_position = $fpwtext->entry_position();
    foreach my $w (@words) {
        my $euc = Encode::encode('euc-jp', Encode::decode('utf8', $w), Encode::FB_CROAK);
        check($fpwword2->add_entry($euc, $heading_position, $text_position), $fpwword2);
        check($fpwkeyword->add_entry($euc, $heading_position, $text_position), $fpwkeyword);
    }
}

finalize_fpwparser('text'    => \$fpwtext,
                   'heading' => \$fpwheading,
                   'word2'   => \$fpwword2,
                   'keyword' => \$fpwkeyword);
