# The reset button restarts the chip and SDRAM keeps what it held; a power
# cycle loses it. The firmware boots again after either.
wait 100ms
write32 0x0C600000 0x12345678
reset
expect32 0x0C600000 0x12345678
wait 100ms
expect32 0x0C600000 0x12345678
power-cycle
expect32 0x0C600000 0
wait 100ms
