# FreePWING parser for dict.txt: a small book with entries, search words
# (prefix, suffix and keyword indexes), a copyright notice, a menu and two
# gaiji.  fpwmake runs it as "perl fpwtest.pl -workdir work dict.txt".
#
# dict.txt is UTF-8; FreePWING takes EUC-JP, so every line is converted.
#   # ...                  a comment
#   @copyright             the lines that follow are the copyright notice
#   @menu TAG              the lines that follow are one menu text (the first
#                          one is the top menu), its start named TAG
#   @entry TAG WORD...     an entry named TAG found by the search words; its
#                          first line is the heading, the others the body
# Inside a line:
#   {ref:TAG|text}  a reference to TAG      {em|text}    emphasis
#   {half:NAME}     a half-width gaiji      {full:NAME}  a full-width gaiji
#   {indent:N}      indent level N (2 to 6)
use strict;
use Encode;
use FreePWING::FPWUtils::FPWParser;

my ($fpwtext, $fpwheading, $fpwword2, $fpwkeyword, $fpwmenu, $fpwcopyright);
initialize_fpwparser('text'      => \$fpwtext,
                     'heading'   => \$fpwheading,
                     'word2'     => \$fpwword2,
                     'keyword'   => \$fpwkeyword,
                     'menu'      => \$fpwmenu,
                     'copyright' => \$fpwcopyright);

# Writes one line of text with its markup to a text object, without the
# line break.
sub write_marked {
    my ($out, $line) = @_;
    while ($line ne '') {
        my $ok;
        if ($line =~ s/^\{ref:([A-Za-z0-9_-]+)\|([^}]*)\}//) {
            my ($tag, $text) = ($1, $2);
            $ok = $out->add_reference_start() && $out->add_text($text)
                && $out->add_reference_end($tag);
        } elsif ($line =~ s/^\{em\|([^}]*)\}//) {
            my $text = $1;
            $ok = $out->add_emphasis_start() && $out->add_text($text)
                && $out->add_emphasis_end();
        } elsif ($line =~ s/^\{half:([^}]+)\}//) {
            $ok = $out->add_half_user_character($1);
        } elsif ($line =~ s/^\{full:([^}]+)\}//) {
            $ok = $out->add_full_user_character($1);
        } elsif ($line =~ s/^\{indent:([0-9]+)\}//) {
            $ok = $out->add_indent_level($1);
        } elsif ($line =~ s/^([^{]+)// || $line =~ s/^(\{)//) {
            $ok = $out->add_text($1);
        }
        $ok || die "$0: " . $out->error_message() . "\n";
    }
}

my $section = '';    # 'copyright', 'menu' or 'entry'
my $menu_count = 0;
my ($heading_pending, @words);

while (defined(my $line = <>)) {
    $line =~ s/\r?\n$//;
    next if $line =~ /^#/;
    Encode::from_to($line, 'utf8', 'euc-jp', Encode::FB_CROAK);

    if ($line =~ /^\@copyright\s*$/) {
        $section = 'copyright';
    } elsif ($line =~ /^\@menu\s+(\S+)\s*$/) {
        $section = 'menu';
        if ($menu_count++ > 0) {
            $fpwmenu->new_context() || die "$0: " . $fpwmenu->error_message() . "\n";
        }
        $fpwmenu->add_entry_tag($1) || die "$0: " . $fpwmenu->error_message() . "\n";
    } elsif ($line =~ /^\@entry\s+(\S+)\s+(.*)$/) {
        $section = 'entry';
        my $tag = $1;
        @words = split(' ', $2);
        $fpwtext->new_entry() || die "$0: " . $fpwtext->error_message() . "\n";
        $fpwheading->new_entry() || die "$0: " . $fpwheading->error_message() . "\n";
        $fpwtext->add_entry_tag($tag) || die "$0: " . $fpwtext->error_message() . "\n";
        $heading_pending = 1;
    } elsif ($section eq 'copyright') {
        write_marked($fpwcopyright, $line);
        $fpwcopyright->add_newline() || die "$0: " . $fpwcopyright->error_message() . "\n";
    } elsif ($section eq 'menu') {
        write_marked($fpwmenu, $line);
        $fpwmenu->add_newline() || die "$0: " . $fpwmenu->error_message() . "\n";
    } elsif ($section eq 'entry' && $heading_pending) {
        # The heading goes to the heading file and, marked as the entry's
        # key, to the body text.
        $heading_pending = 0;
        write_marked($fpwheading, $line);
        $fpwtext->add_keyword_start() || die "$0: " . $fpwtext->error_message() . "\n";
        write_marked($fpwtext, $line);
        $fpwtext->add_keyword_end() && $fpwtext->add_newline()
            || die "$0: " . $fpwtext->error_message() . "\n";
        my $heading_position = $fpwheading->entry_position();
        my $text_position = $fpwtext->entry_position();
        foreach my $word (@words) {
            $fpwword2->add_entry($word, $heading_position, $text_position)
                || die "$0: " . $fpwword2->error_message() . "\n";
            $fpwkeyword->add_entry($word, $heading_position, $text_position)
                || die "$0: " . $fpwkeyword->error_message() . "\n";
        }
    } elsif ($section eq 'entry') {
        write_marked($fpwtext, $line);
        $fpwtext->add_newline() || die "$0: " . $fpwtext->error_message() . "\n";
    } elsif ($line ne '') {
        die "$0: text before the first section: $.\n";
    }
}

finalize_fpwparser('text'      => \$fpwtext,
                   'heading'   => \$fpwheading,
                   'word2'     => \$fpwword2,
                   'keyword'   => \$fpwkeyword,
                   'menu'      => \$fpwmenu,
                   'copyright' => \$fpwcopyright);
