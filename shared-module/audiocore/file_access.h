// File reads of the sample sources. The interpreter's thread reads directly; an audio output's
// thread hands each read to the interpreter's thread, so the file system never sees two threads.
#pragma once

#include <cstdint>

#include "py/obj.h"

// Marks the calling thread as the interpreter's (done when a file-backed sample is made).
void audio_file_note_python_thread();
// Bytes read (short at the end of the file), or -1 on an error.
int32_t audio_file_read(ko_obj_t file, void *buf, uint32_t n);
// False on an error.
bool audio_file_seek(ko_obj_t file, uint32_t offset);
// Performs any read an audio thread is waiting for; the interpreter's thread calls this while it
// waits for an audio thread, so that neither waits for the other.
void audio_file_serve();
