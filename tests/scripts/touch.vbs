# The stylus on the touch panel, checked on the press line PG2 that the
# firmware polls: low while the panel is touched and port E drives the
# press-detection pattern that start-up leaves on PE4..PE7.
wait 200ms
expect32 0x01D2002C 0xB0 mask 0xF0
expect32 0x01D20044 0x04 mask 0x04

touch 0 0
expect32 0x01D20044 0x00 mask 0x04
move 319 239
expect32 0x01D20044 0x00 mask 0x04
untouch
expect32 0x01D20044 0x04 mask 0x04

# While a plate is powered for a measurement the detection is off.
touch 160 120
write32 0x01D2002C 0x60
expect32 0x01D20044 0x04 mask 0x04
write32 0x01D2002C 0xB0
expect32 0x01D20044 0x00 mask 0x04
untouch
