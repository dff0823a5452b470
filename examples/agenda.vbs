# The agenda on a new (erased) EEPROM: B opens it, 1 adds a contact, 2 and 8
# browse, E calls the contact shown, A goes back.
#
# Name entry is multi-tap: a tap shows a key's first letter, another tap
# within two seconds the next, however long each tap is held. Two seconds
# without a key take the letter, and the next key is looked for a quarter of
# a second later. OK (F) ends the name.
wait 4s
tap B
wait 500ms
expect-screen agenda_empty.png
tap 1 for 20ms
wait 500ms
# "ana": a (1), n (5 twice), a (1)
tap 1 for 20ms
wait 3s
tap 5 for 20ms
wait 300ms
tap 5 for 20ms
wait 3s
tap 1 for 20ms
wait 3s
tap F
wait 500ms
# The number: nine digits, then OK.
tap 6
wait 150ms
tap 0
wait 150ms
tap 0
wait 150ms
tap 1
wait 150ms
tap 1
wait 150ms
tap 2
wait 150ms
tap 2
wait 150ms
tap 3
wait 150ms
tap 3
wait 150ms
expect-screen agenda_entry.png
tap F
wait 1s
expect-screen agenda_contact.png
tap 2 for 20ms
wait 500ms
tap 8 for 20ms
wait 500ms
# Calling the contact shown.
tap E for 20ms
wait 500ms
expect-screen agenda_calling.png
wait 10s
expect-screen agenda_after_call.png
