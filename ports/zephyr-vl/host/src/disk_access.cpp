// Disk access layer: the registry of named disks and the dispatch of calls to their operations.
// The registry is only changed at set-up; lookups and calls may come from any thread.
#include <pthread.h>
#include <string.h>

#include <zephyr/storage/disk_access.h>

namespace {

// Keeps a linked list of disks and turns each call that names a disk into a call of that disk's
// own operation. Every entry point looks the name up first, then checks that the operation exists,
// and passes its result back unchanged. The list links the callers' own records without copying
// them, so a record must stay alive while registered. Static storage starts as zeros, which is
// already an empty list.
sys_slist_t g_disks;
// Guards the links of the list only. Disk operations run after it is released, so a slow transfer
// does not hold up lookups.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// Returns the registered record itself, or null for a null or unknown name. The lock is gone by
// then, so the record must not be unregistered while a caller still uses it.
struct disk_info *find(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    pthread_mutex_lock(&g_lock);
    struct disk_info *found = nullptr;
    for (sys_snode_t *n = sys_slist_peek_head(&g_disks); n != nullptr; n = sys_slist_peek_next(n)) {
        auto *disk = reinterpret_cast<struct disk_info *>(n);
        if (strcmp(disk->name, name) == 0) {
            found = disk;
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);
    return found;
}

} // namespace

// find casts a node pointer straight to a disk_info, which is only right while the node sits at
// offset 0.
static_assert(offsetof(struct disk_info, node) == 0, "the registry links disks through their first member");

extern "C" int disk_access_register(struct disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -EINVAL;
    }
    // This must happen before the lock is taken, because find takes the same mutex, which is not
    // recursive.
    if (find(disk->name) != nullptr) {
        return -EALREADY;
    }
    pthread_mutex_lock(&g_lock);
    disk->refcnt = 0;
    sys_slist_append(&g_disks, &disk->node);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

// Matches by the record's address, not its name, and ignores refcnt. A record that is not on the
// list gives -EINVAL.
extern "C" int disk_access_unregister(struct disk_info *disk) {
    if (disk == nullptr) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_lock);
    bool found = sys_slist_find_and_remove(&g_disks, &disk->node);
    pthread_mutex_unlock(&g_lock);
    return found ? 0 : -EINVAL;
}

extern "C" int disk_access_init(const char *pdrv) {
    struct disk_info *disk = find(pdrv);
    if (disk == nullptr) {
        return -EINVAL;
    }
    // A disk without an init operation counts as initialised successfully.
    int rc = disk->ops->init != nullptr ? disk->ops->init(disk) : 0;
    // Only a result of 0 is counted. DISK_STATUS_NOMEDIA (2), for example, is returned but leaves
    // refcnt as it was.
    if (rc == 0) {
        disk->refcnt++;
    }
    return rc;
}

extern "C" int disk_access_status(const char *pdrv) {
    struct disk_info *disk = find(pdrv);
    if (disk == nullptr) {
        return -EINVAL;
    }
    return disk->ops->status != nullptr ? disk->ops->status(disk) : DISK_STATUS_OK;
}

extern "C" int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    struct disk_info *disk = find(pdrv);
    if (disk == nullptr || disk->ops->read == nullptr) {
        return -EINVAL;
    }
    // Sector range and buffer are passed on unchecked, so limits are up to the disk's own
    // operation.
    return disk->ops->read(disk, data_buf, start_sector, num_sector);
}

extern "C" int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector,
                                 uint32_t num_sector) {
    struct disk_info *disk = find(pdrv);
    if (disk == nullptr || disk->ops->write == nullptr) {
        return -EINVAL;
    }
    return disk->ops->write(disk, data_buf, start_sector, num_sector);
}

extern "C" int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buf) {
    struct disk_info *disk = find(pdrv);
    if (disk == nullptr || disk->ops->ioctl == nullptr) {
        return -EINVAL;
    }
    return disk->ops->ioctl(disk, cmd, buf);
}
