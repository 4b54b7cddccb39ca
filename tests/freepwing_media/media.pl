# FreePWING parser of a two-entry book whose first entry holds a BMP
# colour graphic, a JPEG and a WAVE sound, each with a caption, and text
# after each of them; the second entry ends on a picture; the third holds
# a bitmap too large and one cut short. As fpwmake runs
# it: "perl media.pl -workdir work".
use strict;
use FreePWING::FPWUtils::FPWParser;

my ($fpwtext, $fpwheading, $fpwword2);
initialize_fpwparser('text' => \$fpwtext, 'heading' => \$fpwheading, 'word2' => \$fpwword2);

sub check {
    my ($ok, $object) = @_;
    $ok || die "$0: " . $object->error_message() . "\n";
}

sub entry {
    my ($word, @parts) = @_;
    check($fpwtext->new_entry(), $fpwtext);
    check($fpwheading->new_entry(), $fpwheading);
    check($fpwheading->add_text($word), $fpwheading);
    check($fpwtext->add_keyword_start() && $fpwtext->add_text($word)
          && $fpwtext->add_keyword_end() && $fpwtext->add_newline(), $fpwtext);
    foreach my $part (@parts) {
        my ($kind, $name, $caption) = @$part;
        if ($kind eq 'text') {
            check($fpwtext->add_text($name), $fpwtext);
        } elsif ($kind eq 'newline') {
            check($fpwtext->add_newline(), $fpwtext);
        } elsif ($kind eq 'bmp') {
            check($fpwtext->add_color_graphic_start($name) && $fpwtext->add_text($caption)
                  && $fpwtext->add_color_graphic_end(), $fpwtext);
        } elsif ($kind eq 'jpeg') {
            check($fpwtext->add_jpeg_graphic_start($name) && $fpwtext->add_text($caption)
                  && $fpwtext->add_jpeg_graphic_end(), $fpwtext);
        } elsif ($kind eq 'sound') {
            check($fpwtext->add_sound_start($name) && $fpwtext->add_text($caption)
                  && $fpwtext->add_sound_end(), $fpwtext);
        }
    }
    check($fpwword2->add_entry($word, $fpwheading->entry_position(),
                               $fpwtext->entry_position()), $fpwword2);
}

entry('dog', ['text', '(n) dog'], ['newline'], ['bmp', 'dogbmp', 'a red dog'],
      ['text', ' and '], ['jpeg', 'dogjpg', 'a blue dog'], ['newline'],
      ['sound', 'bark', 'its bark'], ['newline'], ['text', 'a loyal animal'], ['newline']);
entry('cat', ['text', '(n) cat'], ['newline'], ['bmp', 'catbmp', 'a cat']);
entry('bad', ['bmp', 'huge', 'huge'], ['bmp', 'cut', 'cut'], ['text', ' and on'], ['newline']);

finalize_fpwparser('text' => \$fpwtext, 'heading' => \$fpwheading, 'word2' => \$fpwword2);
