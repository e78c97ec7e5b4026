// The computer's ends of the board's USB serial ports: one pty per port, linked in the sim
// directory, its bytes carried to and from the port both ways.
#pragma once

// Opens the pty of port `channel` (0 console, 1 data) and links it as `link_name` in the sim
// directory; again for an open port does nothing. 0, or a negative errno.
int computer_pty_open(int channel, const char *link_name);
