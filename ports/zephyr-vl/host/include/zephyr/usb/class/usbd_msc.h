// USB mass-storage class: logical units defined over named disks of the disk access layer.
// Each unit answers SCSI commands with its inquiry strings and the disk's sectors.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct usbd_msc_lun {
    const char *disk;
    const char *vendor;   // up to 8 characters
    const char *product;  // up to 16
    const char *revision; // up to 4
    struct usbd_msc_lun *next;
};

// Called at start-up for every unit the macro below defines.
void usbd_msc_host_register_lun(struct usbd_msc_lun *lun);

#define USBD_DEFINE_MSC_LUN(id, disk_name, t_vendor, t_product, t_revision)                        \
    static struct usbd_msc_lun usbd_msc_lun_##id = {disk_name, t_vendor, t_product, t_revision, NULL}; \
    __attribute__((constructor)) static void usbd_msc_lun_register_##id(void) {                     \
        usbd_msc_host_register_lun(&usbd_msc_lun_##id);                                           \
    }

#ifdef __cplusplus
}
#endif
