# The first paint session after power-up: C opens paint mode, which first
# calibrates the touchscreen (a touch anywhere, the top-left corner, the
# bottom-right corner, then the cross; each accepted corner shows "OK" for a
# second), then shows the canvas and the palette.
wait 4s
tap C
wait 500ms
tap-screen 160 120
wait 300ms
tap-screen 1 1
wait 1300ms
tap-screen 318 238
wait 1300ms
tap-screen 159 119
wait 1300ms
expect-screen paint_screen.png
# Paint takes a whole touch first: on the palette it picks the brush (black
# here), and the whole touch after it gives where the next stroke starts.
tap-screen 280 20
wait 200ms
tap-screen 40 60
wait 200ms
# A stroke: one block per measurement while the finger stays down.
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
# Sliding onto a swatch mid-stroke changes the brush (grey, level 5); the
# stroke's first block lands where the previous one ended.
touch 160 120
wait 100ms
move 280 120
wait 100ms
untouch
wait 200ms
tap-screen 40 160
wait 200ms
touch 40 160
wait 100ms
move 100 170
wait 100ms
move 200 180
wait 100ms
untouch
wait 200ms
expect-screen paint_strokes.png
# The exit field under the palette ends paint mode when the finger lifts.
touch 200 180
wait 100ms
move 300 220
wait 100ms
untouch
wait 1s
expect-screen paint_after.png
