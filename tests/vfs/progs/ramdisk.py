# A block device over a bytearray, speaking the ioctl protocol.


class RAMBlockDev:
    def __init__(self, data=None, blocks=0, block_size=512):
        self.data = data if data is not None else bytearray(blocks * 512)
        self.block_size = block_size
        self.writes = 0

    def readblocks(self, block, buf):
        start = block * 512
        buf[:] = self.data[start:start + len(buf)]

    def writeblocks(self, block, buf):
        start = block * 512
        self.data[start:start + len(buf)] = buf
        self.writes += 1

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return self.block_size
        return 0 if op in (1, 2, 3) else None
