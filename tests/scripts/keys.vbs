# Keys and buttons as a person at the board uses them, checked on the pins the
# firmware reads: PG1 is the keypad's common line (EINT1), PG6 and PG7 are
# buttons 1 and 2.
wait 200ms

# While any key is down the common line holds PG1 low.
press 5
expect32 0x01D20044 0x00 mask 0x02
release 5
expect32 0x01D20044 0x02 mask 0x02
tap 1
tap A for 50ms
expect32 0x01D20044 0x02 mask 0x02

# Two keys together, let go one at a time: low until the last is up.
press 2
press 3
release 2
expect32 0x01D20044 0x00 mask 0x02
release 3
expect32 0x01D20044 0x02 mask 0x02

# A held button reads low, and its falling edge is latched in EXTINTPND.
write32 0x01D20054 0xF
button 1 press
expect32 0x01D20044 0x80 mask 0xC0
expect32 0x01D20054 0x4
button 2 press
expect32 0x01D20044 0x00 mask 0xC0
expect32 0x01D20054 0xC
button 1 release
button 2 release
expect32 0x01D20044 0xC0 mask 0xC0

# No button handler is installed: with EINT4/5/6/7 unmasked (and EINT1,
# BDMA0 masked), the next press ends in its fatal trap.
write32 0x01E00024 0x00200000
write32 0x01E0000C 0x03CFFFFF
button 2 press
expect-console "Fatal error PB\n" within 50ms
wait 1ms
expect-led left on
