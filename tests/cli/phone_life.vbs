wait 3500ms
tap 5
wait 400ms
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
tap-screen 280 20
wait 200ms
tap-screen 40 60
wait 200ms
touch 40 60
wait 100ms
move 120 90
wait 100ms
untouch
wait 300ms
