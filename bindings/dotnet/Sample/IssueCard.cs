// SPDX-License-Identifier: MIT
// Issues a card through either library: open the encoder, detect the card, load the sector key,
// authenticate, write a block, read it back, halt, close.
//
//   RFENC_KEY=<12 hex digits> IssueCard corvex [PORT]     serial encoder on COM PORT (1-10)
//   RFENC_KEY=<12 hex digits> IssueCard pendrel           USB encoder
//
// The key comes from the environment, not the command line, where other users could read it.
// Exit status: 0 issued, 1 bad usage or key, 2 no encoder, 3 a call failed.
using System;
using System.Globalization;
using Rfenc;

static class IssueCard
{
    const int Sector = 1;
    const int Block = 4; // the first block of sector 1

    static int Main(string[] args)
    {
        int port = 1;
        if (args.Length < 1 || args.Length > 2 || (args[0] != "corvex" && args[0] != "pendrel") ||
            (args.Length == 2 && (!int.TryParse(args[1], out port) || port < 1 || port > 10)))
        {
            Console.Error.WriteLine("usage: RFENC_KEY=<12 hex digits> IssueCard corvex|pendrel [PORT 1-10]");
            return 1;
        }
        byte[] key = KeyFromEnvironment();
        if (key == null)
            return 1;

        // A record with zero bytes in it, as card data usually has.
        byte[] record = { 0x52, 0x46, 0x45, 0x4E, 0x43, 0x00, 0x01, 0x02,
                          0x20, 0x26, 0x12, 0x16, 0x00, 0x00, 0xBE, 0xEF };
        Encoder encoder;
        try
        {
            encoder = Encoder.Open(args[0], port);
        }
        catch (EncoderException e)
        {
            Console.Error.WriteLine("IssueCard: " + e.Message);
            return 2;
        }
        try
        {
            using (encoder)
            {
                Console.WriteLine("card " + BitConverter.ToString(encoder.Card()).Replace("-", ""));
                encoder.LoadKey(Sector, key);
                encoder.Authenticate(Sector);
                encoder.WriteBlock(Block, record);
                Console.WriteLine("wrote block " + Block);
                byte[] back = encoder.ReadBlock(Block);
                if (BitConverter.ToString(back) != BitConverter.ToString(record))
                {
                    Console.Error.WriteLine("IssueCard: block " + Block + " reads back differently");
                    return 3;
                }
                Console.WriteLine("read back block " + Block + ": the same");
                encoder.Halt();
            }
        }
        catch (EncoderException e)
        {
            Console.Error.WriteLine("IssueCard: " + e.Message);
            return 3;
        }
        finally
        {
            Array.Clear(key, 0, key.Length);
        }
        Console.WriteLine("card issued");
        return 0;
    }

    static byte[] KeyFromEnvironment()
    {
        string text = Environment.GetEnvironmentVariable("RFENC_KEY");
        if (text == null || text.Length != 2 * Encoder.KeySize)
        {
            Console.Error.WriteLine("IssueCard: set RFENC_KEY to the sector key, 12 hex digits");
            return null;
        }
        var key = new byte[Encoder.KeySize];
        for (int i = 0; i < key.Length; ++i)
        {
            if (!byte.TryParse(text.Substring(2 * i, 2), NumberStyles.AllowHexSpecifier,
                               CultureInfo.InvariantCulture, out key[i]))
            {
                Console.Error.WriteLine("IssueCard: RFENC_KEY must be 12 hex digits");
                return null;
            }
        }
        return key;
    }
}
