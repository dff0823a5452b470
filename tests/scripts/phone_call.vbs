# The phone in strict mode as a person uses it: power-up to the clock screen,
# nine digits and the call key; the screens are those of examples/call.vbs.
wait 4s
expect-screen ../../examples/power_up.png
tap 6
wait 150ms
tap 1
wait 150ms
tap 2
wait 150ms
tap 3
wait 150ms
tap 4
wait 150ms
tap 5
wait 150ms
tap 6
wait 150ms
tap 7
wait 150ms
tap 8
# The echo comes 100 ms after the release, with the key's 51 ms tone.
wait 300ms
expect-screen ../../examples/call_dialled.png
tap E
wait 300ms
expect-screen ../../examples/call_ringing.png
