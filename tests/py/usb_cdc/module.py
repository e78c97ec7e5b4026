# usb_cdc without a started USB device: no channels, the selection functions and their arguments.
import usb_cdc

print(usb_cdc.console, usb_cdc.data)
print(usb_cdc.Serial.__name__)
print(usb_cdc.enable(console=False, data=True), usb_cdc.disable(), usb_cdc.enable())
for bad in (lambda: usb_cdc.enable(True), lambda: usb_cdc.enable(dat=True), lambda: usb_cdc.Serial()):
    try:
        bad()
    except TypeError as e:
        print("TypeError")
try:
    usb_cdc.nothing
except AttributeError as e:
    print("AttributeError", e)
