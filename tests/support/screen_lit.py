"""Prints how many pixels of the X screen are not black: what the show's window has drawn, since
it covers the screen and nothing else draws there."""
import array

from Xlib import X, display

root = display.Display().screen().root
geometry = root.get_geometry()
image = root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0x00FFFFFF)
pixels = array.array("I", image.data)
print(len(pixels) - pixels.count(0))
