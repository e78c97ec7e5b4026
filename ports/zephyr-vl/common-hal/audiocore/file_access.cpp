// Serialised file access of the sample sources: requests from audio threads travel to the
// interpreter's thread as a background callback and are answered through a semaphore.
#include "shared-module/audiocore/file_access.h"

#include <zephyr/kernel.h>

#include "py/nlr.h"
#include "py/stream.h"
#include "supervisor/background_callback.h"

namespace {

struct request_t {
    ko_obj_t file;
    void *buf;
    uint32_t n;
    uint32_t offset;
    bool seek;
    int32_t result;
};

k_tid_t g_python_thread;
struct k_mutex g_request_lock;  // one request at a time across the audio threads
struct k_sem g_done;
request_t *volatile g_pending;
background_callback_t g_callback;
bool g_ready;

void ensure_ready() {
    if (!g_ready) {
        k_mutex_init(&g_request_lock);
        k_sem_init(&g_done, 0, 1);
        g_ready = true;
    }
}

// Runs on the interpreter's thread. Errors of the stream (even raised ones) become -1.
int32_t perform(ko_obj_t file, bool seek, void *buf, uint32_t n, uint32_t offset) {
    const ko_stream_p_t *stream = ko_get_stream(file);
    if (stream == nullptr || stream->read == nullptr || stream->ioctl == nullptr) {
        return -1;
    }
    int32_t result = -1;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int err = 0;
        if (seek) {
            ko_stream_seek_t s = {(int32_t)offset, 0};
            result = stream->ioctl(file, KO_STREAM_SEEK, (uintptr_t)&s, &err) == KO_STREAM_ERROR ? -1 : 0;
        } else {
            size_t got = ko_stream_rw(file, buf, n, &err, KO_STREAM_RW_READ);
            result = err != 0 ? -1 : (int32_t)got;
        }
        nlr_pop();
    }
    return result;
}

void serve(void *) { audio_file_serve(); }

int32_t request(ko_obj_t file, bool seek, void *buf, uint32_t n, uint32_t offset) {
    if (g_python_thread == nullptr || k_current_get() == g_python_thread) {
        return perform(file, seek, buf, n, offset);
    }
    ensure_ready();
    k_mutex_lock(&g_request_lock, K_FOREVER);
    request_t r = {file, buf, n, offset, seek, -1};
    g_pending = &r;
    background_callback_add(&g_callback, serve, nullptr);
    k_sem_take(&g_done, K_FOREVER);
    k_mutex_unlock(&g_request_lock);
    return r.result;
}

}  // namespace

void audio_file_note_python_thread() {
    ensure_ready();
    g_python_thread = k_current_get();
}

void audio_file_serve() {
    request_t *r = g_pending;
    if (r == nullptr) {
        return;
    }
    g_pending = nullptr;
    r->result = perform(r->file, r->seek, r->buf, r->n, r->offset);
    k_sem_give(&g_done);
}

int32_t audio_file_read(ko_obj_t file, void *buf, uint32_t n) { return request(file, false, buf, n, 0); }

bool audio_file_seek(ko_obj_t file, uint32_t offset) { return request(file, true, nullptr, 0, offset) == 0; }
