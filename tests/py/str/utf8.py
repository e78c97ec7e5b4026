# Text with multi-byte characters: lengths, indexing and slicing by character, methods that
# must keep the result valid UTF-8 (strip with a character set, split, count, find).
def t(f):
    try:
        print(repr(f()))
    except IndexError as e:
        print('IndexError', e)
    except UnicodeError as e:
        print('UnicodeError', e)
    except ValueError as e:
        print('ValueError', e)
    except TypeError as e:
        print('TypeError', e)

s = 'héllo wörld €uro 😀!'
print(len(s), len('héllo'), s[1], s[-1], s[-2], s[7], s[12:16], s[-6:], s[:-3], s[3:1] == '')
print(len(s.encode()), list('aé€😀'), [len(c.encode()) for c in 'aé€😀'])
t(lambda: s[len(s)])
t(lambda: s[-len(s) - 1])
print(s[-len(s)], s[len(s) - 1], s[100:], s[-100:3])
print(s.find('ö'), s.find('€'), s.rfind('o'), s.index('😀'), s.count('l'), s.count('ö'), s.count(''), 'é€'.count(''))
print(s.find('l', 3), s.find('r', -8), s.find('o', 2, 5), s.rfind('l', 0, -8), 'ééé'.count('é', 1), 'ééé'.count('', 1, 2))
print('€€€'.split('€'), 'a€b€c'.split('€', 1), 'a€b€c'.rsplit('€', 1), ' é  ü '.split(), 'x😀y'.partition('😀'))
# strip with a character set removes whole characters only
print(repr('éaé'.strip('é')), repr('éaé'.lstrip('é')), repr('éaé'.rstrip('é')))
print(repr('ébé'.strip('è')), repr('€x€'.strip('€')), repr('😀x😀'.strip('😀')), repr('€'.strip('€')))
# 'è' and 'é' share their lead byte, '€' and '₠' share two of three bytes
print(repr('éxè'.strip('è')), repr('éxè'.strip('é')), repr('₠x€'.strip('€')), repr('€x₠'.rstrip('€')))
print(repr('aéb'.strip('ab')), repr('éé'.strip('é')), repr(' é '.strip()), repr('éa'.rstrip('a')))
for r in ['éxè'.strip('è'), '₠x€'.strip('€'), 'éaé'.rstrip('è'), '€x₠'.lstrip('₠€'), 'é€😀'.strip('😀é')]:
    print(len(r), r.encode(), r == r.encode().decode())
print('héllo'.upper(), 'HÉLLO'.lower(), 'é'.isalpha(), 'é'.islower(), 'aé'.islower(), 'ÀB'.isupper())
print('é'.center(4), repr('é'.center(3)), 'a€'.replace('€', 'e'), 'x'.join('äö'), 'ab€'.endswith('€'), 'ab€'.startswith('ab€x'))
print(repr('é'), repr('\u00e9\u00a0\u00ad\u2028\u200b'), repr('€😀'), repr('\x80\x9f'), ascii('é') if False else 1)
print(str(b'\xc3\xa9', 'utf-8'), b'\xe2\x82\xac'.decode(), 'é'.encode(), len(str(b'\xf0\x9f\x98\x80', 'utf-8')))
t(lambda: str(b'\xc3', 'utf-8'))
t(lambda: str(b'\xff', 'utf-8'))
t(lambda: str(b'\x80abc', 'utf-8'))
t(lambda: str(b'a\xe2\x82', 'utf-8'))
t(lambda: b'\xf0\x9f\x98'.decode())
t(lambda: b'\xc3\x28'.decode())
t(lambda: bytes([0xf8, 0x80, 0x80, 0x80, 0x80]).decode())
print([c for c in '€a😀'], ''.join(reversed(list('aé€'))), 'é' in 'café', '€' in 'café', 'é' < 'ê', 'z' < 'é')
print('ü' * 3, len('ü' * 3), ('€' + 'x') * 2, hash('é') == hash('\u00e9'), 'é' == 'e\u0301')
