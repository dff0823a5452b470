# A stray request on EINT0 once it is unmasked: the fatal-trap handler reports
# it on the console, lights the left LED and halts.
wait 100ms
expect32 0x01E0000C 0x02EDFFFF
expect-led left off
write32 0x01E0000C 0x00EDFFFF
pin PG0 low
expect-console "Fatal error EINT0\n\r" within 100ms
wait 1ms
expect-led left on
expect-led right off
