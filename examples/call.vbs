# An unanswered call: nine digits, the call key, two rings, the
# answering-machine message, and back to the home screen.
# Each tap is held 100 ms; the keypad looks again 100 ms after a release.
wait 4s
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
expect-screen call_dialled.png
# The call key is E, left of 0.
tap E
wait 300ms
expect-screen call_ringing.png
# Two rings of 2.3 s, each followed by a second for the hang-up key, then
# the 2.56 s message.
wait 10s
expect-screen call_over.png
