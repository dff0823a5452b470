# Setting the time: F opens the dialogue; two keys for the hour, two for the
# minutes (OK, F, ends a field early). 0 9 4 5 sets 09:45:00.
wait 4s
tap F
wait 150ms
tap 0
wait 150ms
tap 9
wait 300ms
expect-screen set_time_dialogue.png
tap 4
wait 150ms
tap 5
wait 1s
expect-screen set_time_done.png
