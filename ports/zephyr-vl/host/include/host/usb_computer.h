// The simulated computer on the board's USB port: it enumerates the device, links the serial
// ports as ptys in the sim directory, mounts the drive over SCSI with its own FAT view and keeps a
// host folder on it. Driven by the control command "usb" (and "flash" for drive faults).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Starts the computer's thread; `folder` (may be null) is the host directory kept on the drive:
// filled from the drive when empty, and every file that changes there is written onto the drive.
// 0, or a negative errno.
int host_usb_computer_start(const char *folder);
// Registers the control commands; called by host_world_init's caller before the board starts.
void host_usb_computer_register(void);

#ifdef __cplusplus
}
#endif
