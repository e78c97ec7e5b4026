// The drive as a computer on the USB port sees it, for the control channel: files written onto
// it through the flash cache, as the mass-storage class would, with the auto-reload that follows.
#pragma once

// Registers the control command "drive".
void host_drive_control_init();
