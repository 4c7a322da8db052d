// SPDX-License-Identifier: MIT
// Encoder: one card encoder through corvex or pendrel, with the buffers each library expects
// prepared inside, and every failure raised as an EncoderException with its result's meaning.
using System;

namespace Rfenc
{
    public enum KeyType { A = 0, B = 4 } // both libraries: bit 2 of the mode chooses key B

    /// <summary>A library call did not succeed.</summary>
    public class EncoderException : Exception
    {
        public string Library { get; }
        public string Function { get; }
        public int Code { get; }
        public string Meaning { get; }

        public EncoderException(string library, string function, int code, string meaning)
            : base(library + " " + function + " returned " + code + ": " + meaning)
        {
            Library = library;
            Function = function;
            Code = code;
            Meaning = meaning;
        }
    }

    /// <summary>A card encoder, open from Open until Dispose.
    /// <c>using (var encoder = Encoder.Open("corvex", 1)) { ... }</c></summary>
    public abstract class Encoder : IDisposable
    {
        public const int Blocks = 64;
        public const int Sectors = 16;
        public const int BlockSize = 16;
        public const int KeySize = 6;

        private IntPtr handle;
        public string Library { get; }

        protected Encoder(string library, IntPtr handle)
        {
            Library = library;
            this.handle = handle;
        }

        /// <summary>The library's handle; ObjectDisposedException once closed, before any call.</summary>
        protected IntPtr Handle
        {
            get
            {
                if (handle == IntPtr.Zero)
                    throw new ObjectDisposedException(Library + " encoder");
                return handle;
            }
        }

        /// <summary>Opens the encoder of a library: "corvex" on COM<paramref name="port"/> (1-10),
        /// "pendrel" on USB (the port is not used).</summary>
        public static Encoder Open(string library, int port = 1)
        {
            if (port < 1 || port > 10)
                throw new ArgumentOutOfRangeException(nameof(port), "COM port 1 to 10");
            switch (library)
            {
                case "corvex": return CorvexEncoder.OpenPort(port);
                case "pendrel": return PendrelEncoder.OpenUsb();
                default: throw new ArgumentException("library must be corvex or pendrel", nameof(library));
            }
        }

        /// <summary>The card's 4-byte serial number in the order the card sends it.</summary>
        public byte[] Card()
        {
            uint serial;
            Check("rf_card", CallCard(out serial));
            var bytes = new[] { (byte)serial, (byte)(serial >> 8), (byte)(serial >> 16), (byte)(serial >> 24) };
            if (SerialFirstByteHigh)
                Array.Reverse(bytes);
            return bytes;
        }

        /// <summary>Loads a 6-byte key for a sector. Every key value works: it goes as hex text.</summary>
        public void LoadKey(int sector, byte[] key, KeyType type = KeyType.A)
        {
            CheckRange(nameof(sector), sector, 0, Sectors - 1);
            CheckSize(nameof(key), key, KeySize);
            byte[] text = Hex.Text(key);
            try
            {
                Check("rf_load_key_hex", LoadKeyHex((byte)type, (byte)sector, text));
            }
            finally
            {
                Array.Clear(text, 0, text.Length); // the key's text
            }
        }

        /// <summary>Authenticates a sector with the key loaded for it.</summary>
        public void Authenticate(int sector, KeyType type = KeyType.A)
        {
            CheckRange(nameof(sector), sector, 0, Sectors - 1);
            Check("rf_authentication", CallAuthenticate((byte)type, (byte)sector));
        }

        /// <summary>Reads one block (0-63) of the authenticated sector.</summary>
        public byte[] ReadBlock(int block)
        {
            CheckRange(nameof(block), block, 0, Blocks - 1);
            return ReadChecked((byte)block);
        }

        /// <summary>Writes 16 bytes to a block (1-63). A sector trailer (block 3 of a sector) holds
        /// the keys and access bits and is written only with allowTrailer.</summary>
        public void WriteBlock(int block, byte[] data, bool allowTrailer = false)
        {
            CheckRange(nameof(block), block, 1, Blocks - 1);
            CheckSize(nameof(data), data, BlockSize);
            if (block % 4 == 3 && !allowTrailer)
                throw new ArgumentException("block " + block + " is a sector trailer; pass allowTrailer", nameof(block));
            WriteChecked((byte)block, data);
        }

        /// <summary>Halts the card (ends its authentication).</summary>
        public void Halt() => Check("rf_halt", CallHalt());

        public void Dispose()
        {
            if (handle != IntPtr.Zero)
            {
                Close(handle);
                handle = IntPtr.Zero;
            }
        }

        // What differs between the libraries: the calls, their buffers and the serial's order.
        protected abstract bool SerialFirstByteHigh { get; }
        protected abstract int CallCard(out uint serial);
        protected abstract int LoadKeyHex(byte mode, byte sector, byte[] keyHex);
        protected abstract int CallAuthenticate(byte mode, byte sector);
        protected abstract byte[] ReadChecked(byte block);
        protected abstract void WriteChecked(byte block, byte[] data);
        protected abstract int CallHalt();
        protected abstract void Close(IntPtr openHandle);
        protected abstract string MeaningOf(int result);

        protected void Check(string function, int result)
        {
            if (result != 0)
                throw new EncoderException(Library, function, result, MeaningOf(result));
        }

        protected static void CheckRange(string name, int value, int low, int high)
        {
            if (value < low || value > high)
                throw new ArgumentOutOfRangeException(name, value, name + " must be from " + low + " to " + high);
        }

        protected static void CheckSize(string name, byte[] value, int size)
        {
            if (value == null || value.Length != size)
                throw new ArgumentException(name + " must be " + size + " bytes", name);
        }
    }

    /// <summary>Hex text as the libraries read it: upper-case digits and a zero byte.</summary>
    public static class Hex
    {
        private const string Digits = "0123456789ABCDEF";

        public static byte[] Text(byte[] data)
        {
            var text = new byte[2 * data.Length + 1];
            for (int i = 0; i < data.Length; ++i)
            {
                text[2 * i] = (byte)Digits[data[i] >> 4];
                text[2 * i + 1] = (byte)Digits[data[i] & 0x0F];
            }
            return text;
        }
    }
}
