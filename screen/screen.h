// The emulated display of the font tools: the video BIOS services they call
// (INT 10h: get and set the video mode, cursor position and shape), the fast
// console output (INT 29h), the VGA adapter's registers and planar memory at
// A000h for mode 12h, and the 2-bit frame buffer at B000h of mode 70h.
//
// Text mode (03h, the mode at start) is the terminal: console output goes to
// standard output. In the graphics modes console output is drawn into the
// screen by a teletype in 8 x 16 cells with a Linux console font (PSF), and
// what the screen shows reaches the user through a presenter (presenter.h),
// chosen once when the first graphics mode is set. While a graphics mode is
// on, the line editor echoes into the screen and takes its keys from the
// presenter when the presenter has keys of its own (a window).
//
// The console font is the file that DICFONT names, else the 8 x 16 VGA font
// of the Debian package console-setup-linux.
#ifndef DIC_SCREEN_SCREEN_H_
#define DIC_SCREEN_SCREEN_H_

#include <cstdint>
#include <memory>
#include <string>

#include "screen/presenter.h"

namespace screen {

constexpr int kVideoModeText = 0x03;
constexpr int kVideoModeVga = 0x12;  // 640 x 480, 16 colours, four planes
constexpr int kVideoMode70 = 0x70;   // 640 x 240, 2-bit pixels

// INT 10h AH=0Fh: the current video mode.
int video_get_mode();
// INT 10h AH=00h: sets a mode and clears the screen. 12h and 70h are the
// graphics modes; any other number is a text mode (the terminal).
void video_set_mode(int mode);
// INT 10h AH=02h, page 0: the teletype's cursor (graphics modes).
void video_set_cursor_position(int column, int row);
// INT 10h AH=01h: start line 20h (CX = 2000h) hides the cursor.
void video_set_cursor_shape(uint16_t cx);

// INT 29h: one character to the console.
void dos_fast_output(unsigned char c);

// VGA adapter: OUT to the sequencer (3C4h/3C5h) and graphics controller
// (3CEh/3CFh) ports, and byte reads and writes of segment A000h, with the
// latches, Set/Reset, data rotate, logical function and bit mask of write
// modes 0 to 2 and read mode 0.
void vga_port_write(uint16_t port, uint8_t value);
uint8_t vga_memory_read(uint32_t offset);
void vga_memory_write(uint32_t offset, uint8_t value);

// Mode 70h's frame buffer at B000h: pixel row y at byte 256y, four pixels a
// byte, the leftmost in the low two bits.
uint8_t mode70_memory_read(uint32_t offset);
void mode70_memory_write(uint32_t offset, uint8_t value);

// Shows the screen through the presenter when it has changed since it was
// last shown (also done before every wait for a key).
void screen_present();

// What closing the presenter's window does, for the program to say (the font
// viewers end); without it, the window closed reads as the end of input.
void screen_set_closed_action(void (*action)());

// Test seams.
// Starts afresh in text mode with no presenter and no console font loaded.
void screen_reset();
// The presenter to use instead of the one DICSCREEN names.
void screen_set_presenter(std::unique_ptr<Presenter> presenter);
// The pixel value at (x, y) in the current graphics mode (0 outside).
int screen_pixel(int x, int y);
// The character the teletype last drew in a text cell (a space for none).
unsigned char screen_text_at(int column, int row);
int screen_cursor_column();
int screen_cursor_row();

}  // namespace screen

#endif  // DIC_SCREEN_SCREEN_H_
