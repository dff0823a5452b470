# The first paint session after power-up: C opens paint mode, which first
# calibrates the touchscreen (the top-left corner, the bottom-right corner,
# then the cross), then shows the canvas and the palette. A stroke in black,
# one in grey, and the exit field (a last touch anywhere ends it).
wait 4s
tap C
wait 500ms
tap-screen 1 1
wait 300ms
tap-screen 318 238
wait 300ms
tap-screen 159 119
wait 500ms
screenshot paint_screen.png
tap-screen 280 20
wait 200ms
touch 40 60
wait 100ms
move 80 70
wait 100ms
move 120 90
wait 100ms
move 160 120
wait 100ms
untouch
wait 200ms
tap-screen 280 120
wait 200ms
touch 40 160
wait 100ms
move 100 170
wait 100ms
move 200 180
wait 100ms
untouch
wait 200ms
screenshot paint_strokes.png
tap-screen 300 220
wait 200ms
tap-screen 100 100
wait 1s
screenshot paint_after.png
