// Host USB mass-storage class (Bulk-Only transport, SCSI transparent command set) over the disk access
// layer. Commands from the simulated host run on the stack thread, one disk call per transfer.
#include <pthread.h>
#include <string.h>

#include <host/usb_host_sim.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/usb/class/usbd_msc.h>

#include "usbd_internal.h"

namespace {

// Answers SCSI commands from a simulated USB host by calling the disk layer. host_usb_msc_command
// checks the request, packs it into a Command and has run execute it on the stack thread; the
// helpers then fill the host's buffer and the status and residue in csw. Failure details stay in
// the Unit, where a later REQUEST SENSE finds them. Units must be registered before
// msc_class_init, and until that has started their disks, commands needing the medium fail.
constexpr int k_max_luns = 4;

enum : uint8_t {
    SCSI_TEST_UNIT_READY = 0x00,
    SCSI_REQUEST_SENSE = 0x03,
    SCSI_INQUIRY = 0x12,
    SCSI_MODE_SENSE_6 = 0x1A,
    SCSI_START_STOP_UNIT = 0x1B,
    SCSI_PREVENT_ALLOW_MEDIUM_REMOVAL = 0x1E,
    SCSI_READ_FORMAT_CAPACITIES = 0x23,
    SCSI_READ_CAPACITY_10 = 0x25,
    SCSI_READ_10 = 0x28,
    SCSI_WRITE_10 = 0x2A,
    SCSI_VERIFY_10 = 0x2F,
    SCSI_SYNCHRONIZE_CACHE_10 = 0x35,
};

enum : uint8_t {
    SENSE_NONE = 0x0,
    SENSE_NOT_READY = 0x2,
    SENSE_MEDIUM_ERROR = 0x3,
    SENSE_ILLEGAL_REQUEST = 0x5,
    SENSE_DATA_PROTECT = 0x7,
};

// State of one logical unit. The sense triple describes the latest failure and survives until the
// next command clears or replaces it.
struct Unit {
    struct usbd_msc_lun *lun;
    bool ready; // the disk initialised when the class started
    uint8_t key, asc, ascq;
    bool prevent_removal;
};

// A unit's index is its LUN, given by the order of registration.
Unit g_units[k_max_luns];
int g_nunits = 0;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
void put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Fills a fixed-width text field with no terminator: "ABC" in width 4 becomes "ABC" and one space,
// longer text is cut, and a null pointer leaves only spaces.
void pad_copy(uint8_t *out, const char *text, size_t width) {
    memset(out, ' ', width);
    if (text != nullptr) {
        size_t n = strlen(text);
        memcpy(out, text, n < width ? n : width);
    }
}

// One command in flight. data_length is what the host offered, which may differ from what the
// command block asks for, and data_in is true when data flows to the host.
struct Command {
    Unit *unit;
    const uint8_t *cdb;
    size_t cdb_length;
    uint8_t *data;
    uint32_t data_length;
    bool data_in;
    struct host_usb_csw csw;
};

// Records sense data and marks the command failed without touching the residue. It returns false
// so that helpers can end with `return fail(...)`.
bool fail(Command &c, uint8_t key, uint8_t asc) {
    c.unit->key = key;
    c.unit->asc = asc;
    c.unit->ascq = 0;
    c.csw.status = HOST_USB_CSW_FAILED;
    return false;
}

// Finishes a command that sends `n` bytes to the host (already in c.data, or in `reply`).
void send_in(Command &c, const uint8_t *reply, uint32_t n) {
    if (c.data_length > 0 && !c.data_in) {
        c.csw.status = HOST_USB_CSW_PHASE_ERROR;
        return;
    }
    // The host gets the smaller of the reply and its own buffer. A 36-byte reply to a 64-byte
    // request sends 36 and leaves a residue of 28; to an 18-byte request it sends 18 with residue
    // 0.
    uint32_t sent = n < c.data_length ? n : c.data_length;
    if (reply != nullptr) {
        memcpy(c.data, reply, sent);
    }
    c.csw.residue = c.data_length - sent;
}

// The medium is present and answered its status; fills `status` with the disk's status bits.
bool medium(Command &c, int *status) {
    int st = disk_access_status(c.unit->lun->disk);
    if (!c.unit->ready || st < 0 || (st & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT))) {
        return fail(c, SENSE_NOT_READY, 0x3A);
    }
    *status = st;
    return true;
}

// A sector size of 0 counts as a failure, so callers that get true can rely on a nonzero size.
bool geometry(Command &c, uint32_t *count, uint32_t *size) {
    *count = 0;
    *size = 0;
    if (disk_access_ioctl(c.unit->lun->disk, DISK_IOCTL_GET_SECTOR_COUNT, count) != 0 ||
        disk_access_ioctl(c.unit->lun->disk, DISK_IOCTL_GET_SECTOR_SIZE, size) != 0 || *size == 0) {
        return fail(c, SENSE_NOT_READY, 0x3A);
    }
    return true;
}

// The checks run from medium to range to buffer to write protection, and the disk is touched only
// after all of them pass.
void run_rw(Command &c, bool write) {
    int status;
    uint32_t count, size;
    if (!medium(c, &status) || !geometry(c, &count, &size)) {
        return;
    }
    uint32_t lba = be32(c.cdb + 2);
    uint32_t blocks = be16(c.cdb + 7);
    // Computed in 64 bits because 65535 blocks of a large sector size can pass 32 bits. With 8
    // blocks of 512 bytes it is 4096.
    uint64_t bytes = uint64_t(blocks) * size;
    // Widening before the addition keeps the sum from wrapping: address 0xFFFFFFFF plus 1 block
    // would be 0 in 32 bits and pass the test.
    if (uint64_t(lba) + blocks > count) {
        fail(c, SENSE_ILLEGAL_REQUEST, 0x21);
        return;
    }
    // data_in equal to write means the host's direction contradicts the command. A buffer smaller
    // than the transfer is refused too: 9 blocks of 512 need 4608 bytes, so an offer of 4096 ends
    // here instead of overrunning the buffer.
    if ((c.data_length > 0 && c.data_in == write) || c.data_length < bytes) {
        c.csw.status = HOST_USB_CSW_PHASE_ERROR;
        return;
    }
    if (write && (status & DISK_STATUS_WR_PROTECT)) {
        fail(c, SENSE_DATA_PROTECT, 0x27);
        c.csw.residue = c.data_length;
        return;
    }
    // The whole transfer in one disk call, as a controller with a buffer of that size would.
    if (blocks > 0) {
        int rc = write ? disk_access_write(c.unit->lun->disk, c.data, lba, blocks)
                       : disk_access_read(c.unit->lun->disk, c.data, lba, blocks);
        if (rc != 0) {
            // A disk may refuse the write although its status showed no protection; -EROFS then
            // gives the same sense as the check above.
            if (write && rc == -EROFS) {
                fail(c, SENSE_DATA_PROTECT, 0x27);
            } else {
                fail(c, SENSE_MEDIUM_ERROR, write ? 0x0C : 0x11);
            }
            c.csw.residue = c.data_length;
            return;
        }
    }
    // The earlier length check guarantees bytes <= data_length, so neither the cast nor the
    // subtraction loses anything. An offer of 8192 for a 4096-byte transfer leaves 4096.
    c.csw.residue = c.data_length - uint32_t(bytes);
}

// Runs on the stack thread and relies on host_usb_msc_command having checked the command block's
// length, since the fields below are read without further checks.
void run(void *arg) {
    Command &c = *static_cast<Command *>(arg);
    Unit &u = *c.unit;
    uint8_t reply[36];
    memset(reply, 0, sizeof reply);
    int status;
    uint32_t count, size;
    uint8_t op = c.cdb[0];
    // Each new command wipes the sense of the one before, except REQUEST SENSE, which has to
    // report it.
    if (op != SCSI_REQUEST_SENSE) {
        u.key = SENSE_NONE;
        u.asc = u.ascq = 0;
    }
    // Commands without a data phase leave whatever the host offered untouched.
    c.csw.residue = c.data_length;
    switch (op) {
    case SCSI_TEST_UNIT_READY:
        medium(c, &status);
        break;
    case SCSI_REQUEST_SENSE:
        reply[0] = 0x70; // current error, fixed format
        reply[2] = u.key;
        // Counts the bytes after this one: 18 in all, less the first 8.
        reply[7] = 10;
        reply[12] = u.asc;
        reply[13] = u.ascq;
        // The sense is handed over once; a second REQUEST SENSE in a row reports none.
        u.key = SENSE_NONE;
        u.asc = u.ascq = 0;
        send_in(c, reply, c.cdb[4] < 18 ? c.cdb[4] : 18);
        break;
    // Needs no medium, so a unit identifies itself even when its disk failed to start.
    case SCSI_INQUIRY:
        if (c.cdb[1] & 0x01) {
            fail(c, SENSE_ILLEGAL_REQUEST, 0x24); // no vital product data pages
            break;
        }
        reply[0] = 0x00; // direct-access block device
        reply[1] = 0x80; // removable medium
        reply[2] = 0x04;
        reply[3] = 0x02;
        // The bytes that follow this one: 36 - 5.
        reply[4] = 31;
        pad_copy(reply + 8, u.lun->vendor, 8);
        pad_copy(reply + 16, u.lun->product, 16);
        pad_copy(reply + 32, u.lun->revision, 4);
        send_in(c, reply, be16(c.cdb + 3) < 36 ? be16(c.cdb + 3) : 36);
        break;
    case SCSI_MODE_SENSE_6:
        if (medium(c, &status)) {
            // The 4-byte header counts the 3 bytes after its first.
            reply[0] = 3;
            reply[2] = (status & DISK_STATUS_WR_PROTECT) ? 0x80 : 0x00;
            send_in(c, reply, c.cdb[4] < 4 ? c.cdb[4] : 4);
        }
        break;
    case SCSI_START_STOP_UNIT:
    case SCSI_VERIFY_10:
        // Accepted with no action; success is reported and the residue stays at the full offer.
        break;
    case SCSI_PREVENT_ALLOW_MEDIUM_REMOVAL:
        // Only remembered for host_usb_msc_removal_prevented; no command here acts on it.
        u.prevent_removal = (c.cdb[4] & 0x01) != 0;
        break;
    case SCSI_READ_FORMAT_CAPACITIES:
        if (medium(c, &status) && geometry(c, &count, &size)) {
            // One 8-byte descriptor follows the 4-byte header, making 12 bytes.
            reply[3] = 8;
            put_be32(reply + 4, count);
            put_be32(reply + 8, size);
            // Must follow the size, whose top byte shares this position. A sector size of 512 ends
            // up as 02 00 02 00.
            reply[8] = 0x02; // formatted media
            send_in(c, reply, be16(c.cdb + 7) < 12 ? be16(c.cdb + 7) : 12);
        }
        break;
    case SCSI_READ_CAPACITY_10:
        if (medium(c, &status) && geometry(c, &count, &size)) {
            // The reply carries the last block's address, not the count: 2048 sectors give 2047.
            put_be32(reply, count - 1);
            put_be32(reply + 4, size);
            send_in(c, reply, 8);
        }
        break;
    case SCSI_READ_10:
    case SCSI_WRITE_10:
        run_rw(c, op == SCSI_WRITE_10);
        break;
    case SCSI_SYNCHRONIZE_CACHE_10:
        // The sync is tried only when the medium is present; otherwise medium has already recorded
        // the failure.
        if (medium(c, &status) && disk_access_ioctl(u.lun->disk, DISK_IOCTL_CTRL_SYNC, nullptr) != 0) {
            fail(c, SENSE_MEDIUM_ERROR, 0x0C);
        }
        break;
    default:
        fail(c, SENSE_ILLEGAL_REQUEST, 0x20);
        break;
    }
}

// Smallest command block accepted for an opcode. READ(10), 0x28, needs 10 bytes, which covers the
// block count that run_rw reads at bytes 7 and 8.
size_t cdb_size(uint8_t op) { return op < 0x20 ? 6 : (op < 0x60 ? 10 : 16); }

} // namespace

// Keeps the pointer, so the lun must outlive its use here. Once four units exist, further ones are
// ignored without notice.
extern "C" void usbd_msc_host_register_lun(struct usbd_msc_lun *lun) {
    pthread_mutex_lock(&g_lock);
    if (g_nunits < k_max_luns) {
        g_units[g_nunits++] = Unit{lun, false, 0, 0, 0, false};
    }
    pthread_mutex_unlock(&g_lock);
}

void host::msc_class_init() {
    for (int i = 0; i < g_nunits; i++) {
        int rc = disk_access_init(g_units[i].lun->disk);
        // A negative result or a set UNINIT bit leaves the unit not ready, and medium then rejects
        // its commands.
        g_units[i].ready = rc >= 0 && !(rc & DISK_STATUS_UNINIT);
    }
}

void host::msc_class_reset() {
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < g_nunits; i++) {
        // Keeps the lun but drops the sense, the removal lock and the ready flag, so medium fails
        // until msc_class_init runs again.
        g_units[i] = Unit{g_units[i].lun, false, 0, 0, 0, false};
    }
    pthread_mutex_unlock(&g_lock);
}

// The return value covers only whether the command could be issued. A SCSI failure still returns 0
// and shows in csw->status.
extern "C" int host_usb_msc_command(uint8_t lun, const uint8_t *cdb, size_t cdb_length, void *data,
                                    uint32_t data_length, bool data_in, struct host_usb_csw *csw) {
    if (!host::usbd_function_configured("msc_0")) {
        return -ENODEV;
    }
    if (lun >= g_nunits || cdb == nullptr || cdb_length == 0 || cdb_length > 16 ||
        cdb_length < cdb_size(cdb[0]) || (data_length > 0 && data == nullptr)) {
        return -EINVAL;
    }
    // The command can live on this stack frame because usbd_run_on_stack returns only after run
    // has finished with it.
    Command c{&g_units[lun], cdb, cdb_length, static_cast<uint8_t *>(data), data_length, data_in, {0, 0}};
    host::usbd_run_on_stack(run, &c);
    if (csw != nullptr) {
        *csw = c.csw;
    }
    return 0;
}

// Reads the sense without clearing it, unlike REQUEST SENSE, and gives zeros for an unknown unit.
extern "C" void host_usb_msc_sense(uint8_t lun, uint8_t *key, uint8_t *asc, uint8_t *ascq) {
    if (lun >= g_nunits) {
        *key = *asc = *ascq = 0;
        return;
    }
    *key = g_units[lun].key;
    *asc = g_units[lun].asc;
    *ascq = g_units[lun].ascq;
}

extern "C" bool host_usb_msc_removal_prevented(uint8_t lun) {
    return lun < g_nunits && g_units[lun].prevent_removal;
}
