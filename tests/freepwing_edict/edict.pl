# FreePWING parser for EDICT lines (EUC-JP), as fpwmake runs it:
# "perl edict.pl -workdir work edict.txt".
#
# Each line "HEADWORD [READING] /GLOSS/GLOSS/.../" becomes one entry. Its
# text is the heading line "HEADWORD [READING]" (or "HEADWORD") and one line
# of the glosses joined with "; ". The headword and the reading are search
# words of the prefix and suffix indexes; the English words of the first
# gloss, its leading (tags) left out, are words of the keyword index. A line
# that is not of this form (the file's own first line), or that holds JIS X
# 0212 characters (which FreePWING does not take), is left out, and so is a
# word that FreePWING's normalisation would leave empty.
use strict;
use FreePWING::FPWUtils::FPWParser;

my ($fpwtext, $fpwheading, $fpwword2, $fpwkeyword);
initialize_fpwparser('text'    => \$fpwtext,
                     'heading' => \$fpwheading,
                     'word2'   => \$fpwword2,
                     'keyword' => \$fpwkeyword);

# True when FreePWING keeps something of the word: it drops blanks, ' and -,
# and the JIS characters 　 ’ － ・ ‐.
sub indexable {
    my ($word) = @_;
    $word =~ s/[ '\-]//g;
    $word =~ s/\xa1[\xa1\xc7\xdd\xa6\xbe]//g;
    return $word ne '';
}

sub check {
    my ($ok, $object) = @_;
    $ok || die "$0: " . $object->error_message() . "\n";
}

while (defined(my $line = <>)) {
    $line =~ s/\r?\n$//;
    next unless $line =~ m{^(\S+)(?: \[(\S+)\])? /(.*)/$};
    next if $line =~ /\x8f/;
    my ($headword, $reading, $glosses) = ($1, $2, $3);
    next if $headword =~ /^\xa1\xa9/;    # the file's own first line
    my @glosses = split(m{/}, $glosses);
    my $heading = defined($reading) ? "$headword [$reading]" : $headword;

    check($fpwtext->new_entry(), $fpwtext);
    check($fpwheading->new_entry(), $fpwheading);
    check($fpwheading->add_text($heading), $fpwheading);
    check($fpwtext->add_keyword_start() && $fpwtext->add_text($heading)
          && $fpwtext->add_keyword_end() && $fpwtext->add_newline(), $fpwtext);
    check($fpwtext->add_text(join('; ', @glosses)) && $fpwtext->add_newline(), $fpwtext);

    my $heading_position = $fpwheading->entry_position();
    my $text_position = $fpwtext->entry_position();
    foreach my $word (grep { indexable($_) } $headword, defined($reading) ? ($reading) : ()) {
        check($fpwword2->add_entry($word, $heading_position, $text_position), $fpwword2);
    }
    my $first = $glosses[0];
    $first =~ s/^(\s*\([^)]*\))+\s*//;
    my %seen;
    foreach my $word ($first =~ /([A-Za-z]+)/g) {
        next if $seen{lc $word}++;
        check($fpwkeyword->add_entry($word, $heading_position, $text_position), $fpwkeyword);
    }
}

finalize_fpwparser('text'    => \$fpwtext,
                   'heading' => \$fpwheading,
                   'word2'   => \$fpwword2,
                   'keyword' => \$fpwkeyword);
