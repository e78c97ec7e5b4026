# OrderedDict({...}) keeps the written order of the display items.
from collections import OrderedDict
d = OrderedDict({'z': 1, 'a': 2, 'm': 3, 'b': 4, 'q': 5, 'c': 6})
print(list(d.items()))
print(type(d).__name__)
print(list(OrderedDict({'one': 1}).keys()))
print(list(OrderedDict({}).keys()), list(OrderedDict().keys()))
print(list(OrderedDict({'x': 1, 'y': 2}).keys())[0], OrderedDict({'k': 'v'})['k'])
print(len(OrderedDict({k: 0 for k in 'cab'})))
print(list(OrderedDict({'z': 1, 'z': 2, 'a': 3}).items()))
e = OrderedDict({'p': 1, 'o': 2}, n=3)
print(sorted(e.items()))
