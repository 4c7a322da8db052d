// SPDX-License-Identifier: MIT
// The two encoders behind Encoder: where corvex and pendrel differ in calls, buffers and the
// byte order of the card's serial number.
using System;

namespace Rfenc
{
    /// <summary>The serial encoder. corvex drives one encoder per process.</summary>
    public sealed class CorvexEncoder : Encoder
    {
        private CorvexEncoder(IntPtr handle) : base("corvex", handle) { }

        internal static CorvexEncoder OpenPort(int port)
        {
            IntPtr handle = Corvex.rf_init(port - 1, 57600);
            if (handle == IntPtr.Zero)
                throw new EncoderException("corvex", "rf_init", 0,
                    "no encoder on COM" + port + " (missing, busy, or no access)");
            if (handle == new IntPtr((int)CorvexResult.AlreadyOpen))
                throw new EncoderException("corvex", "rf_init", (int)CorvexResult.AlreadyOpen,
                    Corvex.Meaning((int)CorvexResult.AlreadyOpen)); // the link stays its opener's
            return new CorvexEncoder(handle);
        }

        // corvex puts the first byte the card sent in the most significant place.
        protected override bool SerialFirstByteHigh => true;
        protected override int CallCard(out uint serial) => Corvex.rf_card(Handle, 0, out serial);
        protected override int LoadKeyHex(byte mode, byte sector, byte[] keyHex) =>
            Corvex.rf_load_key_hex(Handle, mode, sector, keyHex);
        protected override int CallAuthenticate(byte mode, byte sector) =>
            Corvex.rf_authentication(Handle, mode, sector);
        protected override int CallHalt() => Corvex.rf_halt(Handle);
        protected override void Close(IntPtr openHandle) => Corvex.rf_exit(openHandle);
        protected override string MeaningOf(int result) => Corvex.Meaning(result);

        protected override byte[] ReadChecked(byte block)
        {
            // rf_read refuses (-2) a buffer whose first 16 bytes are not all non-zero, and writes
            // a zero byte behind the block: 17 bytes of 0xFF.
            var buffer = new byte[Corvex.ReadBufferSize];
            for (int i = 0; i < buffer.Length; ++i)
                buffer[i] = 0xFF;
            Check("rf_read", Corvex.rf_read(Handle, block, buffer));
            var data = new byte[BlockSize];
            Array.Copy(buffer, data, BlockSize);
            return data;
        }

        // rf_write refuses (-2) a block with a zero byte; the hex form takes every value.
        protected override void WriteChecked(byte block, byte[] data)
        {
            byte[] text = Hex.Text(data);
            try
            {
                Check("rf_write_hex", Corvex.rf_write_hex(Handle, block, text));
            }
            finally
            {
                Array.Clear(text, 0, text.Length); // a trailer carries keys
            }
        }
    }

    /// <summary>The USB encoder.</summary>
    public sealed class PendrelEncoder : Encoder
    {
        private PendrelEncoder(IntPtr handle) : base("pendrel", handle) { }

        internal static PendrelEncoder OpenUsb()
        {
            IntPtr handle = Pendrel.rf_init(0, 0);
            if (handle == IntPtr.Zero)
                throw new EncoderException("pendrel", "rf_init", 0,
                    "no USB encoder (none plugged in, no access to it, or no D2XX driver)");
            return new PendrelEncoder(handle);
        }

        // pendrel puts the first byte the card sent in the least significant place.
        protected override bool SerialFirstByteHigh => false;
        protected override int CallCard(out uint serial) => Pendrel.rf_card(Handle, 0, out serial);
        protected override int LoadKeyHex(byte mode, byte sector, byte[] keyHex) =>
            Pendrel.rf_load_key_hex(Handle, mode, sector, keyHex);
        protected override int CallAuthenticate(byte mode, byte sector) =>
            Pendrel.rf_authentication(Handle, mode, sector);
        protected override int CallHalt() => Pendrel.rf_halt(Handle);
        protected override void Close(IntPtr openHandle) => Pendrel.rf_exit(openHandle);
        protected override string MeaningOf(int result) => Pendrel.Meaning(result);

        protected override byte[] ReadChecked(byte block)
        {
            var data = new byte[Pendrel.BlockSize]; // written only on success
            Check("rf_read", Pendrel.rf_read(Handle, block, data));
            return data;
        }

        protected override void WriteChecked(byte block, byte[] data) =>
            Check("rf_write", Pendrel.rf_write(Handle, block, data));
    }
}
