/* A .COM program: one 64 KB segment holding the PSP (0 to 0xFF), the image
   loaded at 0x100, then .bss and the stack, which start-up sets up. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* A program may name its own size with --defsym=stack_size=N. */
stack_bytes = DEFINED(stack_size) ? stack_size : 0x1800;

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.entry)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Nothing runs constructors here: there must be none. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.* .fini_array .fini_array.* .dtors .dtors.*) }
  image_end = .;

  .bss (NOLOAD) : ALIGN(4) { bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); bss_end = .; }
  stack_bottom = ALIGN(bss_end, 16);
  stack_top = stack_bottom + stack_bytes;
  /* The memory block the program keeps, in 16-byte paragraphs from the PSP. */
  program_paragraphs = (stack_top + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.debug .debug_*) *(.group) }

  ASSERT(SIZEOF(.init_array) == 0, "static constructors or destructors: nothing runs them on DOS")
  ASSERT(image_end <= 0xFF00, "the image does not fit the segment")
  ASSERT(bss_end <= 0xFF00, ".bss does not fit the segment")
  ASSERT(stack_top <= 0xFFF0, "the stack does not fit the segment")
}
