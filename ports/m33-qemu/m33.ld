/* The emulated board's memory, laid out as the board's: 2 MiB of code memory standing for the
   flash; 384 KiB of main SRAM whose first 64 KiB hold static data and the machine stack, the rest
   going to the port heap; and the 96 KiB SRAMX block, all port heap. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x10000000, LENGTH = 2M
    IMAGE_RAM (rwx) : ORIGIN = 0x38000000, LENGTH = 64K
    HEAP_RAM (rwx) : ORIGIN = 0x38010000, LENGTH = 320K
    SRAMX (rwx) : ORIGIN = 0x38060000, LENGTH = 96K
}

ENTRY(m33_reset_handler)


SECTIONS
{
    .text : {
        KEEP(*(.vectors))
        *(.text .text.*)
        KEEP(*(.init))
        KEEP(*(.fini))
    } > FLASH
    .rodata : {
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > FLASH
    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH
    _data_load = LOADADDR(.data);
    .data : {
        . = ALIGN(4);
        _data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        _data_end = .;
    } > IMAGE_RAM AT > FLASH
    .bss (NOLOAD) : {
        . = ALIGN(4);
        _bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _bss_end = .;
    } > IMAGE_RAM
    /* The machine stack takes what static data leaves of the image RAM. */
    .stack (NOLOAD) : {
        . = ALIGN(8);
        _stack_bottom = .;
        . = ORIGIN(IMAGE_RAM) + LENGTH(IMAGE_RAM);
        _stack_top = .;
    } > IMAGE_RAM
    _heap_start = ORIGIN(HEAP_RAM);
    _heap_end = ORIGIN(HEAP_RAM) + LENGTH(HEAP_RAM);
    _sramx_start = ORIGIN(SRAMX);
    _sramx_end = ORIGIN(SRAMX) + LENGTH(SRAMX);
    ASSERT(_stack_top - _stack_bottom >= 32K, "less than 32 KiB left for the machine stack")
}
