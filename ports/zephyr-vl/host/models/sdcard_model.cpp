// An SD card in SPI mode on the simulated SPI controller: command frames with CRC7, R1/R3/R7
// responses, the initialisation handshake of version 1 and version 2 cards, CSD registers of both
// structures, single and multiple block reads and writes with tokens, data responses and busy
// periods, and injected faults. The contents live in an image file, written through.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <host/bus_models.h>
#include <host/gpio_sim.h>
#include <host/spi_sim.h>

namespace {

// Plays the card's side of an SPI link one byte at a time, backed by an image file. The controller
// calls exchange for every byte: it takes the outgoing byte from a ring queue, then hands the
// incoming one to receive, which collects command frames or write data. A complete frame goes to
// command, which queues the response and may start a read stream or a write. All state sits in one
// global card under one lock, so a single card can be attached at a time. Attach clears that
// state, so faults and the select flag must be set after it.
constexpr uint32_t k_block = 512;
// The largest reply to a command is 518 bytes: 2 for R1 and 516 for a framed data block.
constexpr size_t k_queue = 1024;
constexpr int k_acmd41_busy_tries = 1;  // ACMD41 answers "idle" this often before the card is ready

// What the next incoming byte means: part of a command, a token that opens a data block, or the
// block itself.
enum class Rx { Command, WriteToken, WriteData };

struct Card {
    bool attached;
    const struct device *spi;
    int fd;
    uint32_t blocks;
    host_sdcard_options opts;
    // Used only when no chip-select pin is configured.
    bool selected_flag;
    // Command assembly.
    uint8_t frame[6];
    int frame_len;
    // Card state.
    bool idle;
    // Set by CMD55 and used up by the next command, whatever that is.
    bool app_cmd;
    int acmd41_tries;
    // Output to the controller.
    uint8_t queue[k_queue];
    size_t q_head, q_count;
    // Holds MISO at 0x00 until the card is deselected, to imitate a card that never finishes.
    bool busy_until_deselect;
    // Reading: a multi-block stream.
    bool streaming;
    // The next block to queue; the first one is queued by CMD18 itself.
    uint32_t stream_block;
    // Writing.
    Rx rx;
    bool multi_write;
    uint32_t write_block;
    // One block plus its two CRC bytes.
    uint8_t data[k_block + 2];
    uint32_t data_len;
    // Records.
    uint32_t counts[64];
    uint32_t last_arg[64];
    // Uses left per fault: 0 is off, a positive number counts down, a negative one never runs out.
    int faults[HOST_SDCARD_FAULT_COUNT];
};

Card g_card;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// Bitwise CRC with polynomial x^7 + x^3 + 1, starting at 0. For CMD0 with a zero argument (40 00
// 00 00 00) it gives 0x4A, which with the end bit makes the familiar last byte 0x95.
uint8_t crc7(const uint8_t *data, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = data[i];
        for (int bit = 7; bit >= 0; bit--) {
            uint8_t in = (uint8_t)(((b >> bit) & 1) ^ ((crc >> 6) & 1));
            crc = (uint8_t)((crc << 1) & 0x7F);
            if (in) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

// CRC-16 with polynomial 0x1021, starting at 0, high bit first. A block of 512 bytes of 0xFF gives
// 0x7FA1.
uint16_t crc16(const uint8_t *data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc = (uint16_t)(crc ^ (data[i] << 8));
        for (int k = 0; k < 8; k++) {
            crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// Asks whether a fault applies now and uses up one count if so. Call it only where the fault would
// take effect, or a count is lost.
bool take_fault(Card &c, host_sdcard_fault f) {
    int &n = c.faults[f];
    if (n == 0) {
        return false;
    }
    if (n > 0) {
        n--;
    }
    return true;
}

// Appends at the tail of the ring. When the queue is full the byte is dropped, so queued bytes are
// not overwritten.
void put(Card &c, uint8_t b) {
    if (c.q_count < k_queue) {
        c.queue[(c.q_head + c.q_count) % k_queue] = b;
        c.q_count++;
    }
}

void put_n(Card &c, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        put(c, p[i]);
    }
}

void put_data_block(Card &c, const uint8_t *p, size_t n) {
    put(c, 0xFF);  // access time: a byte before the token
    put(c, 0xFE);
    put_n(c, p, n);
    uint16_t crc = crc16(p, n);
    put(c, (uint8_t)(crc >> 8));
    put(c, (uint8_t)crc);
}

void make_csd(const Card &c, uint8_t csd[16]) {
    memset(csd, 0, 16);
    csd[1] = 0x0E;  // TAAC
    csd[3] = 0x32;  // 25 MHz
    csd[4] = 0x5B;  // command classes
    csd[5] = 0x59;  // ... and READ_BL_LEN 9 (512 bytes)
    bool hc = c.opts.version == 2 && c.opts.high_capacity;
    if (hc) {
        csd[0] = 0x40;
        // Size in units of 1024 blocks, minus one. An 8 GiB image has 16777216 blocks, giving
        // 16383. Attach refuses fewer than 1024 blocks, which would make this underflow.
        uint32_t c_size = c.blocks / 1024 - 1;
        csd[7] = (uint8_t)((c_size >> 16) & 0x3F);
        csd[8] = (uint8_t)(c_size >> 8);
        csd[9] = (uint8_t)c_size;
        csd[10] = 0x7F;
        csd[11] = 0x80;
    } else {
        // The largest capacity (C_SIZE + 1) << (C_SIZE_MULT + 2) blocks that fits the image.
        uint32_t best_c = 0, best_m = 0, best = 0;
        for (uint32_t m = 0; m < 8; m++) {
            uint32_t per = 1u << (m + 2);
            uint32_t units = c.blocks / per;
            if (units > 4096) {
                units = 4096;
            }
            // Strictly greater, so the smallest multiplier wins a tie. For 131072 blocks, m = 3
            // gives 4096 units of 32 blocks, an exact fit; m = 4 gives the same total and is
            // passed over.
            if (units > 0 && units * per > best) {
                best = units * per;
                best_c = units - 1;
                best_m = m;
            }
        }
        csd[6] = (uint8_t)((best_c >> 10) & 0x03);
        csd[7] = (uint8_t)(best_c >> 2);
        csd[8] = (uint8_t)((best_c & 0x03) << 6);
        csd[9] = (uint8_t)((best_m >> 1) & 0x03);
        csd[10] = (uint8_t)((best_m & 1) << 7);
    }
    // The checksum covers the first 15 bytes, so it has to be computed last.
    csd[15] = (uint8_t)((crc7(csd, 15) << 1) | 1);
}

// The block a command argument names, or false when it is out of range or misaligned.
bool block_of(const Card &c, uint32_t arg, uint32_t *block) {
    bool hc = c.opts.version == 2 && c.opts.high_capacity;
    // High-capacity cards are addressed by block, others by byte. Block 2 is argument 2 on the
    // former and 1024 on the latter; 1000 is refused there as misaligned.
    if (!hc && arg % k_block != 0) {
        return false;
    }
    uint32_t b = hc ? arg : arg / k_block;
    if (b >= c.blocks) {
        return false;
    }
    *block = b;
    return true;
}

bool read_block(Card &c, uint32_t block, uint8_t *out) {
    // Widening to off_t before multiplying keeps offsets beyond 4 GiB from wrapping. A short read
    // counts as a failure.
    return pread(c.fd, out, k_block, (off_t)block * k_block) == (ssize_t)k_block;
}

bool write_block(Card &c, uint32_t block, const uint8_t *in) {
    // The range check matters for multiple-block writes, where write_block advances past the block
    // that CMD25 checked.
    return block < c.blocks && pwrite(c.fd, in, k_block, (off_t)block * k_block) == (ssize_t)k_block;
}

void r1(Card &c, uint8_t value) {
    put(c, 0xFF);  // one byte of response time
    // The idle bit is added here, so callers must change c.idle before calling. That is why CMD0
    // answers 0x01 although it passes 0x00.
    put(c, (uint8_t)(value | (c.idle ? 0x01 : 0x00)));
}

void command(Card &c) {
    uint8_t cmd = c.frame[0] & 0x3F;
    uint32_t arg = ((uint32_t)c.frame[1] << 24) | ((uint32_t)c.frame[2] << 16) | ((uint32_t)c.frame[3] << 8) |
                   c.frame[4];
    // Counted before any fault or check, so refused and unanswered commands show up in the records
    // too. ACMD41 and CMD41 share entry 41.
    c.counts[cmd]++;
    c.last_arg[cmd] = arg;
    bool app = c.app_cmd;
    c.app_cmd = false;
    if (cmd == 12) {
        // Stop transmission: the stream ends; the card answers after one stuff byte.
        c.streaming = false;
        // Throws away what is left of the current block so that the response comes out next. CMD12
        // is handled ahead of the no-response fault and does not use it up.
        c.q_count = 0;
        put(c, 0xFF);
        r1(c, 0x00);
        return;
    }
    // Any other command also ends a running stream and discards unread output.
    c.streaming = false;
    c.q_count = 0;
    if (take_fault(c, HOST_SDCARD_FAULT_NO_RESPONSE)) {
        return;
    }
    // Only CMD0 and CMD8 have their CRC checked. The shift drops the end bit: 0x95 becomes 0x4A.
    if ((cmd == 0 || cmd == 8) && (c.frame[5] >> 1) != crc7(c.frame, 5)) {
        r1(c, 0x08);  // CRC error
        return;
    }
    uint8_t buf[k_block];
    switch (cmd) {
        case 0:
            c.idle = true;
            c.acmd41_tries = 0;
            r1(c, 0x00);
            return;
        case 8:
            if (c.opts.version == 1) {
                r1(c, 0x04);  // illegal command: a version 1 card
                return;
            }
            r1(c, 0x00);
            put(c, 0x00);
            put(c, 0x00);
            // Echoes the voltage range and check pattern: argument 0x1AA comes back as 00 00 01
            // AA.
            put(c, (uint8_t)((arg >> 8) & 0x0F));
            put(c, (uint8_t)arg);
            return;
        case 55:
            r1(c, 0x00);
            c.app_cmd = true;
            return;
        case 41:
            // Version 1 cards also take CMD41 on its own; the answer is "idle" until the card is ready.
            if (!app && c.opts.version == 2) {
                r1(c, 0x04);
                return;
            }
            // With one busy try, the first ACMD41 after CMD0 brings the count to 1 and answers
            // 0x01; the second brings it to 2, clears idle and answers 0x00.
            if (c.idle && ++c.acmd41_tries > k_acmd41_busy_tries) {
                c.idle = false;
            }
            r1(c, 0x00);
            return;
        case 58: {
            r1(c, 0x00);
            uint8_t ocr0 = c.idle ? 0x00 : 0x80;
            if (!c.idle && c.opts.version == 2 && c.opts.high_capacity) {
                // The capacity bit is shown only once the card is ready, together with the
                // power-up bit, giving 0xC0.
                ocr0 |= 0x40;
            }
            put(c, ocr0);
            put(c, 0xFF);
            put(c, 0x80);
            put(c, 0x00);
            return;
        }
        case 59:
            r1(c, 0x00);
            return;
        case 9: {
            if (c.idle) {
                r1(c, 0x04);
                return;
            }
            uint8_t csd[16];
            make_csd(c, csd);
            r1(c, 0x00);
            put_data_block(c, csd, 16);
            return;
        }
        case 16:
            // The block length is fixed, so any value but 512 gets a parameter error.
            r1(c, arg == k_block ? 0x00 : 0x40);
            return;
        case 13:
            r1(c, 0x00);
            put(c, 0x00);
            return;
        case 17:
        case 18: {
            uint32_t block;
            if (c.idle) {
                r1(c, 0x04);
                return;
            }
            if (take_fault(c, HOST_SDCARD_FAULT_R1_ERROR) || !block_of(c, arg, &block)) {
                r1(c, 0x20);  // address error
                return;
            }
            r1(c, 0x00);
            if (take_fault(c, HOST_SDCARD_FAULT_NO_TOKEN)) {
                return;  // the data never comes
            }
            if (!read_block(c, block, buf)) {
                put(c, 0xFF);
                put(c, 0x01);  // data error token: error
                return;
            }
            put_data_block(c, buf, k_block);
            if (cmd == 18) {
                // Only the first block is queued here; exchange adds later ones when the queue
                // runs empty.
                c.streaming = true;
                c.stream_block = block + 1;
            }
            return;
        }
        case 24:
        case 25: {
            uint32_t block;
            if (c.idle) {
                r1(c, 0x04);
                return;
            }
            if (take_fault(c, HOST_SDCARD_FAULT_R1_ERROR) || !block_of(c, arg, &block)) {
                r1(c, 0x20);
                return;
            }
            r1(c, 0x00);
            // From now on incoming bytes are read as tokens, not commands, until the write ends.
            c.rx = Rx::WriteToken;
            c.multi_write = cmd == 25;
            c.write_block = block;
            return;
        }
        default:
            r1(c, 0x04);
            return;
    }
}

void busy(Card &c, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        put(c, 0x00);
    }
}

// One byte from the controller while the card is selected.
void receive(Card &c, uint8_t b) {
    switch (c.rx) {
        case Rx::WriteToken:
            if (c.multi_write && b == 0xFD) {
                // Stop token: a stuff byte, then busy while the card finishes programming.
                c.rx = Rx::Command;
                put(c, 0xFF);
                busy(c, c.opts.busy_bytes > 0 ? c.opts.busy_bytes : 1);
                return;
            }
            if (b == (c.multi_write ? 0xFC : 0xFE)) {
                c.rx = Rx::WriteData;
                c.data_len = 0;
                return;
            }
            // Command bytes start with bits 01, which no data token does. The break passes this
            // byte on to become the first of a new frame.
            if ((b & 0xC0) == 0x40) {
                c.rx = Rx::Command;  // a command instead of data ends the write
                break;
            }
            return;
        case Rx::WriteData: {
            c.data[c.data_len++] = b;
            if (c.data_len < k_block + 2) {
                return;
            }
            bool reject = take_fault(c, HOST_SDCARD_FAULT_WRITE_REJECT);
            bool ok = !reject && write_block(c, c.write_block, c.data);
            // The low five bits carry the answer: 0x05 for accepted, 0x0D for a write error.
            put(c, ok ? 0xE5 : 0xED);  // data response: accepted / write error
            if (take_fault(c, HOST_SDCARD_FAULT_STUCK_BUSY)) {
                c.busy_until_deselect = true;
            } else {
                busy(c, c.opts.busy_bytes);
            }
            c.write_block++;
            // A failed block ends a multiple-block write at once. A stop token sent afterwards is
            // ignored as an idle byte.
            c.rx = c.multi_write && ok ? Rx::WriteToken : Rx::Command;
            return;
        }
        case Rx::Command:
            break;
    }
    if (c.frame_len == 0 && (b & 0xC0) != 0x40) {
        return;  // idle clocks between commands
    }
    c.frame[c.frame_len++] = b;
    if (c.frame_len == 6) {
        c.frame_len = 0;
        command(c);
    }
}

// A configured chip-select pin is active low and takes precedence over the flag.
bool selected(const Card &c) {
    if (c.opts.cs_port >= 0) {
        return host_gpio_level(c.opts.cs_port, c.opts.cs_pin) == 0;
    }
    return c.selected_flag;
}

// The outgoing byte is chosen before the incoming one is handled, as in a full-duplex transfer, so
// a reply can appear on the next byte at the earliest.
uint8_t exchange(void *, uint8_t mosi) {
    pthread_mutex_lock(&g_lock);
    Card &c = g_card;
    uint8_t miso = 0xFF;
    if (!c.attached) {
        pthread_mutex_unlock(&g_lock);
        return miso;
    }
    if (!selected(c)) {
        // Deselecting drops a half-received frame, so the next command starts clean.
        c.frame_len = 0;
        c.busy_until_deselect = false;
        pthread_mutex_unlock(&g_lock);
        return miso;  // a deselected card leaves MISO high
    }
    if (c.busy_until_deselect) {
        miso = 0x00;
    } else if (c.q_count > 0) {
        miso = c.queue[c.q_head];
        c.q_head = (c.q_head + 1) % k_queue;
        c.q_count--;
    } else if (c.streaming) {
        // The next block of a multiple-block read follows as the controller keeps clocking.
        uint8_t buf[k_block];
        if (c.stream_block < c.blocks && read_block(c, c.stream_block, buf)) {
            // This byte still goes out as 0xFF; the new block starts with the next exchange.
            put_data_block(c, buf, k_block);
            c.stream_block++;
        } else {
            c.streaming = false;
            put(c, 0x08);  // data error token: out of range
        }
    }
    receive(c, mosi);
    pthread_mutex_unlock(&g_lock);
    return miso;
}

}  // namespace

extern "C" int host_sdcard_attach(const struct device *spi, const char *image_path,
                                  const struct host_sdcard_options *opts) {
    pthread_mutex_lock(&g_lock);
    if (g_card.attached) {
        pthread_mutex_unlock(&g_lock);
        return -EBUSY;
    }
    int fd = open(image_path, O_RDWR);
    if (fd < 0) {
        // Saved first, because the unlock call could change errno.
        int e = errno;
        pthread_mutex_unlock(&g_lock);
        return -e;
    }
    struct stat st;
    // The image must be a non-empty whole number of blocks whose count fits in 32 bits.
    if (fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size % k_block != 0 ||
        (uint64_t)st.st_size / k_block > 0xFFFFFFFFull) {
        close(fd);
        pthread_mutex_unlock(&g_lock);
        return -EINVAL;
    }
    memset(&g_card, 0, sizeof g_card);
    g_card.spi = spi;
    g_card.fd = fd;
    g_card.blocks = (uint32_t)(st.st_size / k_block);
    g_card.opts = *opts;
    // Any version other than 1 is treated as 2, and a version 1 card cannot be high capacity.
    if (g_card.opts.version != 1) {
        g_card.opts.version = 2;
    } else {
        g_card.opts.high_capacity = false;
    }
    if (g_card.opts.version == 2 && g_card.opts.high_capacity && g_card.blocks < 1024) {
        close(fd);
        pthread_mutex_unlock(&g_lock);
        return -EINVAL;  // a high-capacity card counts its size in 512 KiB units
    }
    g_card.rx = Rx::Command;
    g_card.attached = true;
    pthread_mutex_unlock(&g_lock);
    // Static, so the peer outlives this call. It is set after unlocking, since exchange takes
    // g_lock itself.
    static const struct host_spi_peer peer = {nullptr, exchange, nullptr};
    host_spi_set_peer(spi, &peer);
    return 0;
}

extern "C" void host_sdcard_detach(void) {
    pthread_mutex_lock(&g_lock);
    bool was = g_card.attached;
    const struct device *spi = g_card.spi;
    if (was) {
        fsync(g_card.fd);
        close(g_card.fd);
    }
    // From here exchange answers 0xFF, even before the peer is removed. Command records stay
    // readable until the next attach.
    g_card.attached = false;
    pthread_mutex_unlock(&g_lock);
    if (was) {
        host_spi_set_peer(spi, nullptr);
    }
}

extern "C" void host_sdcard_select(bool sel) {
    pthread_mutex_lock(&g_lock);
    g_card.selected_flag = sel;
    if (!sel) {
        g_card.frame_len = 0;
        g_card.busy_until_deselect = false;
    }
    pthread_mutex_unlock(&g_lock);
}

// Sets the count rather than adding to it, so 0 disarms a fault.
extern "C" void host_sdcard_inject(enum host_sdcard_fault fault, int times) {
    if (fault < 0 || fault >= HOST_SDCARD_FAULT_COUNT) {
        return;
    }
    pthread_mutex_lock(&g_lock);
    g_card.faults[fault] = times;
    pthread_mutex_unlock(&g_lock);
}

extern "C" uint32_t host_sdcard_command_count(uint8_t command) {
    pthread_mutex_lock(&g_lock);
    // Command numbers have six bits; a larger one gives 0.
    uint32_t n = command < 64 ? g_card.counts[command] : 0;
    pthread_mutex_unlock(&g_lock);
    return n;
}

extern "C" uint32_t host_sdcard_last_argument(uint8_t command) {
    pthread_mutex_lock(&g_lock);
    uint32_t n = command < 64 ? g_card.last_arg[command] : 0;
    pthread_mutex_unlock(&g_lock);
    return n;
}

// Blocks already reach the file as they are written; this asks the system to push them to storage.
extern "C" void host_sdcard_flush(void) {
    pthread_mutex_lock(&g_lock);
    if (g_card.attached) {
        fsync(g_card.fd);
    }
    pthread_mutex_unlock(&g_lock);
}
