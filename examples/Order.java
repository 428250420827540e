package shop.orders;

import java.util.List;

/** An order line. @model */
public final class Order extends Entity implements Serializable, Comparable {
    /** The quantity. @model */
    static private final int quantity = 1;

    // not part of the model
    private int cache;

    /** @model */
    synchronized public int total(int price) throws IllegalStateException, ArithmeticException {
        return quantity * price;
    }
}
