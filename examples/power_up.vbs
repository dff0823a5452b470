# Power-up: the home screen, the start-up sound, then the clock and date in
# the bars from the first tick on (12:29 on 12-6-13).
wait 4s
expect-screen power_up.png
