// SPDX-License-Identifier: MIT
// pendrel (USB encoder, the COM-port device beside it, lock codes): the exports of pendrel.dll /
// libpendrel.so.0 that do something; PendrelNoOps.cs holds the rest.
//
// CallingConvention.StdCall, IntPtr handles and byte-array buffers as in Corvex.cs. pendrel.dll
// needs FTDI's FTD2XX.dll of the same bitness beside it or in the system folder.
using System;
using System.Runtime.InteropServices;

namespace Rfenc
{
    /// <summary>Results of pendrel's card commands.</summary>
    public enum PendrelResult
    {
        /// <summary>Done.</summary>
        Ok = 0,
        /// <summary>Not done: refused by the encoder (no card, wrong key), a bad reply check or bad input.</summary>
        NotDone = 1,
        /// <summary>The request could not be written to the USB encoder.</summary>
        WriteFailed = 3,
        /// <summary>The encoder's reply failed or came back short.</summary>
        ReadFailed = 4,
    }

    /// <summary>Results of getdata and senddata (the COM-port device).</summary>
    public enum PendrelDeviceResult
    {
        Ok = 0,
        /// <summary>A frame could not be sent, or a length or buffer was invalid (nothing sent).</summary>
        NotSent = 2,
        /// <summary>The device did not answer: an awaited byte did not arrive.</summary>
        NoAnswer = 3,
        /// <summary>The reply's checksum was wrong, or the device did not acknowledge.</summary>
        BadReply = 4,
    }

    /// <summary>The exports of pendrel. See pendrel.h for every argument.</summary>
    public static partial class Pendrel
    {
        /// <summary>The library name: pendrel.dll on Windows; on Linux Mono maps it to
        /// libpendrel.so.0 (Rfenc.dll.config).</summary>
        public const string Library = "pendrel";

        public const int BlockSize = 16;
        /// <summary>rf_read_hex writes exactly 32 characters, no zero byte.</summary>
        public const int BlockHexSize = 32;
        public const int KeyHexSize = 12;
        /// <summary>What initC returns when it cannot open the port.</summary>
        public static readonly IntPtr InvalidPort = new IntPtr(-1);

        /// <summary>What a result of a card command means.</summary>
        public static string Meaning(int result)
        {
            switch ((PendrelResult)result)
            {
                case PendrelResult.Ok: return "done";
                case PendrelResult.NotDone:
                    return "not done: refused by the encoder (no card, wrong key), a bad reply check or bad input";
                case PendrelResult.WriteFailed: return "the request could not be written to the USB encoder";
                case PendrelResult.ReadFailed: return "the encoder's reply failed or came back short";
                default: return "not a pendrel result code";
            }
        }

        /// <summary>What a result of getdata or senddata means.</summary>
        public static string DeviceMeaning(int result)
        {
            switch ((PendrelDeviceResult)result)
            {
                case PendrelDeviceResult.Ok: return "done";
                case PendrelDeviceResult.NotSent:
                    return "a frame could not be sent, or a length or buffer was invalid (nothing sent)";
                case PendrelDeviceResult.NoAnswer: return "the device did not answer: an awaited byte did not arrive";
                case PendrelDeviceResult.BadReply:
                    return "the device's reply had a wrong checksum, or it did not acknowledge";
                default: return "not a result code of getdata or senddata";
            }
        }

        // ---- Link ----

        /// <summary>Opens the first USB encoder (serial number containing "Q9"); both arguments
        /// are ignored. The handle, or IntPtr.Zero.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern IntPtr rf_init(int portIndex, int baud);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_exit(IntPtr reader);

        // ---- Card commands ----

        /// <summary>12 hex characters (either case); a shorter text gives 1.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_load_key_hex(IntPtr reader, byte selector1, byte selector2, byte[] keyHex);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_loadkey_hex(IntPtr reader, byte selector1, byte selector2, byte[] keyHex);

        /// <summary>The card's serial number, the first byte the card sent least significant.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_card(IntPtr reader, byte mode, out uint serial);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_authentication(IntPtr reader, byte selector1, byte selector2);

        /// <summary>data: BlockSize bytes, written only on 0.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_read(IntPtr reader, byte block, [Out] byte[] data);

        /// <summary>hex: BlockHexSize bytes, written only on 0 (no zero byte behind them).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_read_hex(IntPtr reader, byte block, [Out] byte[] hex);

        /// <summary>16 bytes, any values.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_write(IntPtr reader, byte block, byte[] data);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_write_hex(IntPtr reader, byte block, byte[] hex);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_beep(IntPtr reader, byte beep);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_halt(IntPtr reader);

        /// <summary>Shows number on the eight-digit display, the last two digits after the point.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_disp8(IntPtr reader, int number, int unused);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_request(IntPtr reader, byte mode, out uint answer);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_anticoll(IntPtr reader, byte parameter, out uint serial);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_select(IntPtr reader, uint serial, out byte size);

        // ---- COM-port device (9600 baud, space parity) ----

        /// <summary>Opens COM1 to COM6 (portIndex 0-5). The port handle, which the caller closes
        /// (CloseHandle on Windows), or InvalidPort.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern IntPtr initC(int portIndex, int unused);

        /// <summary>request: requestLength bytes and one more (the library stores the checksum
        /// there); reply: replyLength + 1 bytes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int getdata(int requestLength, [In, Out] byte[] request, int replyLength,
                                         [Out] byte[] reply, IntPtr firstByteHandle, IntPtr portHandle);

        /// <summary>header: headerLength + 1 bytes; data: dataLength + 1 bytes, of which bytes 0-1
        /// receive the device's answer.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int senddata(int headerLength, [In, Out] byte[] header, int dataLength,
                                          [In, Out] byte[] data, IntPtr firstByteHandle, IntPtr portHandle);

        // ---- Lock codes ----

        /// <summary>Three BCD bytes into three lock bytes: 0, or 1 (refused; nothing written).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int cardLock(int unused, byte[] source, [Out] byte[] lockBytes);

        /// <summary>Three plain bytes into three lock bytes: 0, or 1.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int fakaKeyLock(int unused, byte[] source, [Out] byte[] lockBytes);
    }
}
