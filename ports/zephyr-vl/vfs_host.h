// The host-directory volume of the host build: a directory of the host mounted at "/" through
// the mount table, so that `velmora run` programs see their own directory as the drive.
#pragma once

// Mounts host_dir (made absolute and resolved) at "/" and makes it the current mount. Paths from
// the program never leave the directory: ".." stops at its top and symbolic links that lead
// outside are refused. Returns false when the directory cannot be resolved.
bool vfs_host_mount_root(const char *host_dir);
