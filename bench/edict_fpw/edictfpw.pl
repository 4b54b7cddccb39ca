# FreePWING parser for an EDICT file (EUC-JP, as Debian's edict installs
# it): one entry a line "KANJI [KANA] /gloss/gloss/.../", found by its
# headword and its reading (prefix and suffix indexes). The heading is
# "KANJI [KANA]", the body its glosses, one a line.
# fpwmake runs it as "perl edictfpw.pl -workdir work EDICT".
use strict;
use FreePWING::FPWUtils::FPWParser;

my ($fpwtext, $fpwheading, $fpwword2);
initialize_fpwparser('text' => \$fpwtext, 'heading' => \$fpwheading, 'word2' => \$fpwword2);

sub check { $_[0] || die "$0: " . $_[1]->error_message() . "\n"; }

while (defined(my $line = <>)) {
    $line =~ s/\r?\n$//;
    next if $. == 1;    # the file's own header line
    next unless $line =~ m{^(\S+)\s+(?:\[(\S+)\]\s+)?/(.*)/$};
    my ($word, $reading, $glosses) = ($1, $2, $3);
    my $heading = defined $reading ? "$word [$reading]" : $word;
    # Characters FreePWING cannot write (half-width kana, JIS X 0212) make
    # the entry unusable; such lines are passed over.
    next if $line =~ /[\x8E\x8F]/;
    check($fpwtext->new_entry(), $fpwtext);
    check($fpwheading->new_entry(), $fpwheading);
    check($fpwheading->add_text($heading), $fpwheading);
    check($fpwtext->add_keyword_start(), $fpwtext);
    check($fpwtext->add_text($heading), $fpwtext);
    check($fpwtext->add_keyword_end(), $fpwtext);
    check($fpwtext->add_newline(), $fpwtext);
    foreach my $gloss (split m{/}, $glosses) {
        next if $gloss eq '' || $gloss =~ /^EntL/;
        check($fpwtext->add_text($gloss), $fpwtext);
        check($fpwtext->add_newline(), $fpwtext);
    }
    my $hp = $fpwheading->entry_position();
    my $tp = $fpwtext->entry_position();
    my %seen;
    foreach my $key (grep { defined && !$seen{$_}++ } ($word, $reading)) {
        # Words FreePWING refuses (too long, odd characters) are left out.
        $fpwword2->add_entry($key, $hp, $tp);
    }
}

finalize_fpwparser('text' => \$fpwtext, 'heading' => \$fpwheading, 'word2' => \$fpwword2);
